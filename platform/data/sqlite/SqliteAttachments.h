#pragma once
// The attachments of a table's rows in a table beside it: one row each
// (row_id, key, body, changed_ms), the key unique, and a trigger on the
// rows' table that removes a row's attachment with the row. The table is
// made by the first store; a table of that name shaped otherwise (someone
// else's) is left alone and the rows have no attachments.
#include <cstdint>
#include <optional>
#include <string>

#include "StorageGateway.h"

struct sqlite3;

class SqliteAttachments {
public:
    // Where messages start and which file they name.
    struct Names {
        std::string component, path;
        std::string rows, key;  // the rows' table and its key field
        std::string table;      // the attachments' table
    };
    explicit SqliteAttachments(Names names) : names_(std::move(names)) {}

    // The table is there and shaped for them.
    bool present(sqlite3* db) const;
    std::optional<RowAttachment> read(sqlite3* db, std::int64_t id) const;
    void forEach(sqlite3* db, const StorageGateway::AttachmentVisit& visit) const;

    // Inside the caller's write transaction: makes the table (and its
    // trigger) when missing; throws when a table of that name is not one.
    void prepare(sqlite3* db) const;
    // Stores or replaces one row's; throws naming the key when another row has it.
    class Store {
    public:
        enum class Rows { New, Stored };  // rows stored in this transaction, or any
        Store(sqlite3* db, const SqliteAttachments& owner, Rows rows = Rows::Stored);
        ~Store();
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;
        void put(std::int64_t id, const RowAttachment& attachment);
        // Row `row` of a batch made as attachmentBatch makes one.
        void put(std::int64_t id, const RowBatch& attachments, std::size_t row);

    private:
        void putCells(std::int64_t id, std::string_view key, std::string_view body, std::int64_t changedMs);
        sqlite3* db_;
        const SqliteAttachments& owner_;
        struct Statement;
        std::unique_ptr<Statement> st_;
    };

private:
    [[noreturn]] void fail(const std::string& message) const;
    Names names_;
};
