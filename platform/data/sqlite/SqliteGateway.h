#pragma once
// One table of a SQLite file: its snapshot, its background read and the
// three guarded writes, each one statement with bound parameters in its own
// transaction.
#include <memory>
#include <string>

#include "BackgroundLoad.h"
#include "StorageGateway.h"

struct sqlite3;
namespace sqlite {
class Statement;
}

class SqliteGateway : public StorageGateway {
public:
    // Reads the schema and the rows (a big table: the first ones, the rest
    // on a thread). Throws for a missing table or required field.
    // lockWait: the engine's, kept alive with db.
    SqliteGateway(std::shared_ptr<sqlite3> db, SqliteLockWait& lockWait, std::string path, int busyTimeoutMs,
                  const TableRequest& request);

    const TableSchema& schema() const override { return schema_; }
    const Snapshot& snapshot() const override { return snapshot_; }
    std::int32_t rowCount() const override;
    const LoadState& loadState() const override { return state_; }
    const LoadState& poll() override;
    const LoadState& finishLoad() override;
    std::int64_t rowId(std::int32_t row) const override;

    std::int32_t insert(const RowValues& values) override;
    void update(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) override;
    void remove(std::int32_t row) override;
    bool insertAll(const std::vector<RowValues>& rows, const InsertProgress& progress) override;

private:
    [[noreturn]] void fail(const std::string& message) const;
    void readSchema(const std::vector<std::string>& requiredFields);
    void readRows(const TableRequest& request, int busyTimeoutMs);
    // Takes over the ended background read: its rows, and how it ended.
    void adoptLoad();
    // Before a write: every row in, or the write is refused.
    void requireAllRows();
    std::string keyExpression() const;
    // With `returning`, the statement gives back the row as stored.
    std::string insertSql(const RowValues& values, bool returning = true) const;
    // Runs an insert statement made by insertSql; the stored row as the database returns it.
    std::optional<RowValues> storeNew(sqlite::Statement& st, const RowValues& values);
    std::int32_t appendStored(RowValues stored);
    // Whether the database stores the row exactly as given but for its new
    // ID: every field but the key given, each to a column that keeps text.
    bool storedAsGiven(const RowValues& values) const;
    // insertAll's two ways inside its transaction; false: cancelled. Rows
    // stored as given need only their new IDs back; others are read back.
    bool storeAsGiven(const std::vector<RowValues>& rows, std::vector<std::int64_t>& ids,
                      const InsertProgress& progress);
    bool storeReadingBack(const std::vector<RowValues>& rows, std::vector<RowValues>& stored,
                          const InsertProgress& progress);
    void appendAsGiven(const std::vector<RowValues>& rows, const std::vector<std::int64_t>& ids,
                       const InsertProgress& progress);

    std::shared_ptr<sqlite3> db_;
    SqliteLockWait& lockWait_;
    std::string path_;
    std::string component_;
    std::string table_;
    TableSchema schema_;
    std::vector<char> keepsText_;  // per field: the column stores a bound text unchanged
    Snapshot snapshot_;
    std::vector<std::int64_t> rowIds_;  // only when the schema has no key field
    LoadState state_;
    std::unique_ptr<BackgroundLoad> loading_;  // while state_ is Loading
    std::int64_t loadingRows_ = 0;             // the count taken at open
};
