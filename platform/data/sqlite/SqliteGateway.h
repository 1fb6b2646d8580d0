#pragma once
// One table of a SQLite file: its snapshot, its background read and the
// three guarded writes, each one statement with bound parameters in its own
// transaction.
#include <memory>
#include <string>

#include "BackgroundLoad.h"
#include "GatewayBase.h"
#include "SqliteAttachments.h"
#include "SqliteWatch.h"

class SqliteFile;
struct sqlite3;
namespace sqlite {
class Statement;
}

class SqliteGateway : public GatewayBase {
public:
    // Reads the schema and the rows (a big table: the first ones, the rest
    // on a thread). Throws for a missing table or required field.
    SqliteGateway(std::shared_ptr<SqliteFile> file, int busyTimeoutMs, const TableRequest& request);

    std::int32_t insert(const RowValues& values) override;
    void updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) override;
    void removeRow(std::int32_t row) override;
    bool removeRows(const std::vector<std::int32_t>& rows, const InsertProgress& progress) override;
    bool insertAll(const RowBatch& rows, const InsertProgress& progress) override;
    bool insertAllWith(const RowBatch& rows, const RowBatch& attachments, const InsertProgress& progress) override;
    bool hasAttachments() const override;
    std::optional<RowAttachment> attachment(std::int64_t id) override;
    void forEachAttachment(const AttachmentVisit& visit) override;
    void storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) override;
    void watch(std::function<void()> waiting) override;
    void refresh() override;

private:
    // "SELECT [rowid,] fields FROM table", the columns readRows takes.
    std::string selectSql() const;
    RowLayout layout() const;
    void startWatching();
    sqlite3* db() const;
    // The key field's name; empty without one.
    std::string keyName() const;
    // Where the program may write it: the change log beside the table, so
    // that followers read only what changed.
    void installChangeLog();
    // A file renamed over the open one (a restore, a sync tool) is the
    // user's file now: the connection moves to it. False when the path
    // still names the open file, or names nothing that opens (writes then
    // fail saying the file moved).
    bool moveToReplacedFile();
    void takingChanges() override;
    // Before a write: refused once the file was replaced, with the new
    // file's rows on their way to the table.
    void refuseIfReplaced();
    // Every row again, compared as a whole with those shown.
    void readAgain();
    // The row as the file holds it now; nullopt when it is gone.
    std::optional<RowValues> storedRow(std::int64_t id);
    // Every row as the file holds it now, in row id order.
    Snapshot readAll(std::vector<std::int64_t>& rowIds);
    bool readEnded() const override { return loading_->ended(); }
    void takeOverRead() override;
    void readSchema(const std::vector<std::string>& requiredFields);
    void readRows(const TableRequest& request, int busyTimeoutMs);
    std::string keyExpression() const;
    // Before a write: a view is refused, it keeps no rows of its own.
    void requireTable() const;
    // After an insert: the row must be in the table, not ignored by a trigger.
    void requireStored() const;
    // With `returning`, the statement gives back the row as stored.
    std::string insertSql(const RowValues& values, bool returning = true) const;
    // Runs an insert statement made by insertSql; the stored row as the database returns it.
    std::optional<RowValues> storeNew(sqlite::Statement& st, const RowValues& values);
    std::int32_t appendStored(RowValues stored);
    // Whether the database stores the row exactly as given but for its new
    // ID: every field but the key given, each to a column that keeps text.
    bool storedAsGiven(const RowBatch& rows) const;
    bool insertAllDoing(const RowBatch& rows, const RowBatch* attachments, const InsertProgress& progress);
    // Inside insertAll's transaction: each new row's attachment. progress is
    // asked as for the rows (with all of them stored); false: cancelled.
    bool storeNewAttachments(const std::vector<std::int64_t>& ids, const RowBatch& attachments,
                             const InsertProgress& progress);
    // insertAll's two ways inside its transaction; false: cancelled. Rows
    // stored as given need only their new IDs back; others are read back.
    bool storeAsGiven(const RowBatch& rows, std::vector<std::int64_t>& ids, const InsertProgress& progress);
    bool storeReadingBack(const RowBatch& rows, std::vector<RowValues>& stored, const InsertProgress& progress);
    void appendAsGiven(const RowBatch& rows, const std::vector<std::int64_t>& ids, const InsertProgress& progress);

    std::shared_ptr<SqliteFile> file_;
    SqliteLockWait& lockWait_;  // the file's
    std::string path_;
    std::vector<char> keepsText_;                   // per field: the column stores a bound text unchanged
    bool view_ = false;                             // the name is a view's
    std::unique_ptr<BackgroundLoad> loading_;       // while the load is Loading
    std::optional<SqliteAttachments> attachments_;  // asked for, and the table has a key field
    bool watching_ = false;                         // watch() was asked
    // Last: its thread hands changes to the members above until it ends.
    std::unique_ptr<SqliteWatch> watch_;
};
