#pragma once
// One table of a Jet file: the rows read once through libmdb, a big table's
// on a thread of its own after the first screens. Writes first
// convert the file (asking the user), then go to the same table of the
// converted SQLite file; this gateway keeps its own row numbers, which the
// view holds, and maps them onto that table's rows.
#include <memory>
#include <string>
#include <vector>

#include "JetEngine.h"
#include "JetLoad.h"
#include "StorageGateway.h"

class JetGateway : public StorageGateway {
public:
    // Reads the rows (a big table: the first ones, the rest on a thread);
    // throws for a damaged file, a missing table or field.
    JetGateway(std::shared_ptr<JetFileState> state, const TableRequest& request);

    const TableSchema& schema() const override { return schema_; }
    const Snapshot& snapshot() const override { return snapshot_; }
    std::int32_t rowCount() const override;
    const LoadState& loadState() const override { return load_; }
    const LoadState& poll() override;
    const LoadState& finishLoad() override;
    std::int64_t rowId(std::int32_t row) const override;

    std::int32_t insert(const RowValues& values) override;
    void update(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) override;
    void remove(std::int32_t row) override;
    bool insertAll(const std::vector<RowValues>& rows, const InsertProgress& progress) override;

private:
    [[noreturn]] void fail(const std::string& message) const;
    void take(jet::TableData data);
    // Takes over the ended background read: its rows, and how it ended.
    void adoptLoad();
    // The converted table, converting the file first (after asking).
    StorageGateway& converted();
    void attach();
    // The converted table's row for row, which must still hold what the
    // user saw; throws kChangedByAnother otherwise.
    std::int32_t convertedRow(std::int32_t row) const;
    std::vector<std::optional<std::string_view>> cellsOf(const Snapshot& s, std::int32_t row) const;

    std::shared_ptr<JetFileState> state_;
    std::string component_;
    std::string table_;
    std::vector<std::string> requiredFields_;
    TableSchema schema_;
    Snapshot snapshot_;
    std::vector<std::int64_t> rowIds_;  // only without a key field
    LoadState load_;
    std::unique_ptr<JetLoad> reading_;  // while load_ is Loading
    std::int32_t loadingRows_ = 0;      // the count taken at open
    std::unique_ptr<StorageGateway> sqlite_;
    std::vector<std::int32_t> toSqlite_;  // per snapshot row; -1: not in the converted table
};
