#pragma once
// One table on a PostgreSQL server. Opening reads the schema and every row in
// one read-only REPEATABLE READ transaction (binary COPY), so the snapshot is
// one consistent state of the table. A big table hands its row count and
// first rows over at once and the rest comes on a thread of its own
// (PgBackgroundLoad) from the same state of the table. Each write is one statement with bound
// parameters whose WHERE clause checks every column against the snapshot;
// PostgreSQL re-checks it against a row another client changed meanwhile, so
// a concurrent change is refused, never overwritten. New IDs come from the
// server (RETURNING).
//
// Where the program shows others' changes, a listener on a connection of
// its own hears the server announce them (setup.sql's triggers) and reads
// the rows named; it is in place before the rows are read, so no change
// falls between. A table without the triggers hears nothing; refresh()
// reads it again.
//
// Attachments live in a table beside the rows that the server's setup
// makes (PgAttachmentTable); stored with new rows, they are in the rows'
// transaction.
//
// A change whose connection broke before the server confirmed it may still
// be carried out by the server. Before the next write the gateway waits for
// the server process that had it to end, reads the row, tells the user
// whether the change was stored and shows the row as stored.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "GatewayBase.h"
#include "PgAttachmentTable.h"
#include "PgBackgroundLoad.h"
#include "PgListener.h"
#include "PgSession.h"

class PostgresGateway : public GatewayBase {
public:
    // Throws for a missing table, a missing required field or a table
    // without a whole-number primary key.
    PostgresGateway(std::shared_ptr<PgSession> session, const TableRequest& request);
    ~PostgresGateway() override;

    void watch(std::function<void()> waiting) override;
    bool online() const override { return !listener_ || listener_->online(); }

    std::int32_t insert(const RowValues& values) override;
    void updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) override;
    void removeRow(std::int32_t row) override;
    bool insertAll(const RowBatch& rows, const InsertProgress& progress) override;
    bool insertAllWith(const RowBatch& rows, const RowBatch& attachmentRows, const InsertProgress& progress) override;
    bool removeRows(const std::vector<std::int32_t>& rows, const InsertProgress& progress) override;

    bool hasAttachments() const override { return attachments_ && attachments_->readable(); }
    std::optional<RowAttachment> attachment(std::int64_t id) override;
    void forEachAttachment(const AttachmentVisit& visit) override;
    void storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) override;
    // Reads the table again in one read-only transaction.
    void refresh() override;

private:
    // The table's oid, trying the name as written, then folded to lower case.
    std::string findTable();
    void readSchema(const std::string& oid, const std::vector<std::string>& requiredFields);
    struct TableSize {
        std::int64_t rows = 0;  // the server's estimate; 0 when it has none
        std::int64_t bytes = 0;
    };
    TableSize tableSize();
    struct CopyPlan {
        std::vector<std::string> settings;  // run in the transaction first
        std::string copySql;
        std::string firstRowsSql;  // the first rows by key, in the COPY's text
    };
    CopyPlan copyPlan() const;
    void readRows(const TableSize& size);
    // Hands a big table's read to a thread; false when it could not start.
    bool startReadingBeside(const TableSize& size, std::function<void()> ended);
    bool readEnded() const override { return loading_->ended(); }
    void takeOverRead() override;
    // "INSERT ... RETURNING" for the given fields, their values put in params.
    std::string insertSql(const RowValues& values, std::vector<std::optional<std::string>>& params) const;
    // "c1::text, c2::text, ..." with the key as written.
    std::string selectList() const;
    // " WHERE key = $n AND c::text IS NOT DISTINCT FROM $n+1 ..." and its values.
    std::string guard(int firstParam, std::int32_t row, std::vector<std::optional<std::string>>& params) const;
    void checkText(const RowValues& values) const;
    std::string keyName() const;
    // The row as the server holds it now; nullopt when it is gone.
    std::optional<RowValues> serverRow(std::int64_t id, const std::string& doing);
    // removeRow's guarded DELETE (not while removalStored_).
    void deleteOnServer(std::int32_t row);
    // A guarded write matched no row: says whether it was changed or deleted.
    [[noreturn]] void conflict(std::int32_t row);
    const char* others() const override { return "user"; }
    std::string where() const override { return session_->server(); }

    // A write whose outcome the server did not confirm.
    struct Unsettled {
        enum class Kind { Insert, Update, Delete } kind;
        std::int64_t id;  // for an insert: the highest ID known before
        std::int32_t row;
        RowValues before;
        RowValues sent;   // an insert's values; an update's whole row
        int backend = 0;  // the server process that had it
    };
    // What became of it: the row as the server holds it (nullopt: none).
    std::optional<RowValues> outcomeRow(const Unsettled& w, const std::string& doing);
    std::int64_t highestId() const;
    void write(const std::function<void()>& statement, Unsettled what);
    // Finds out what became of an unsettled write and throws to say so.
    void settleEarlierWrite();
    void rollbackUnfinished();
    // What a batch says when the connection broke: before its COMMIT was
    // sent (nothing was stored), or while waiting for its answer (unknown).
    struct BatchLoss {
        std::string beforeCommit;
        std::string unconfirmed;
    };
    // Runs body in one transaction in which every statement counts as a
    // write; false from body rolls it back (cancelled) and returns false.
    bool inOneTransaction(const std::string& doing, const BatchLoss& loss, const std::function<bool()>& body);
    // insertAll, and with attachments (nullptr: none) in the same transaction.
    bool storeNewRows(const RowBatch& rows, const std::vector<RowAttachment>* attachments,
                      const InsertProgress& progress);
    PgAttachmentTable& writableAttachments();
    // Deletes rows[begin, end) by one guarded statement. Returns the first
    // of them another user changed or deleted since (the transaction is then
    // to be rolled back), or nullopt.
    std::optional<std::int32_t> deleteGuarded(const std::vector<std::int32_t>& rows, std::size_t begin, std::size_t end,
                                              const std::string& doing);
    // Set while removeRows hands rows it already deleted on the server to
    // remove(), which notes them as our own writes.
    bool removalStored_ = false;
    std::optional<Unsettled> unsettled_;

    std::shared_ptr<PgSession> session_;
    std::string quotedTable_;                       // as the server knows it, quoted
    std::vector<std::string> fieldTypeNames_;       // as the server names them
    std::unique_ptr<PgBackgroundLoad> loading_;     // while the load is Loading
    std::optional<PgAttachmentTable> attachments_;  // when the request names a table for them

    // Before a write: a server that cannot be reached refuses it plainly.
    void requireServer();
    void listen();
    std::atomic<bool> heard_{false};  // the listener handed rows over
    // Last: it ends first, before what it hands its rows to.
    std::unique_ptr<PgListener> listener_;
};
