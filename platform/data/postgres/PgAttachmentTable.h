#pragma once
// The table beside a table on the server that keeps one attachment per row
// (row_id, key, body, changed_ms; the administrator's setup script makes it,
// the program never does). Whether it is there, and whether this user may
// write it, is found out once, when the rows' table is opened.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PgSession.h"
#include "StorageGateway.h"

class PgAttachmentTable {
public:
    struct Names {
        std::string component;   // error prefix
        std::string table;       // the attachments' table as the program names it
        std::string rowsTable;   // the rows' table as the program names it
        std::string quotedRows;  // ... and as the server knows it, quoted
        std::string quotedKey;   // the rows' key field, quoted
    };
    // Looks the table up with a statement of its own (inside whatever
    // transaction is under way).
    PgAttachmentTable(std::shared_ptr<PgSession> session, Names names);

    bool readable() const { return readable_; }
    // Throws, saying nothing was stored, when it is missing or this user may not write it.
    void requireWritable() const;

    std::optional<RowAttachment> read(std::int64_t id);
    // Streams every attachment in ID order by a cursor, in a read-only
    // transaction of its own; visit must not write.
    void forEach(const StorageGateway::AttachmentVisit& visit);

    using Items = std::vector<std::pair<std::int64_t, RowAttachment>>;
    // Stores or replaces them inside the transaction under way, a few
    // hundred per statement; throws for a key another row has or a row
    // that is gone, leaving the transaction to be rolled back.
    void store(const Items& items, const std::string& doing);

private:
    [[noreturn]] void fail(const std::string& message) const;
    void checkBatch(const Items& items, std::size_t begin, std::size_t end, const std::string& doing);

    std::shared_ptr<PgSession> session_;
    Names names_;
    std::string quoted_;  // as the server knows it, quoted; empty when it is not there
    bool readable_ = false;
    bool writable_ = false;
};
