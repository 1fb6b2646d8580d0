#pragma once
// What every engine's gateway keeps and does alike: the schema, the snapshot
// with the row IDs kept beside it (tables without a key field), the load
// state, the row ID read from the key field, and the refusal of writes after
// a failed read. An engine that reads every row at open leaves the load
// alone: it is complete from the start. One that reads in the background
// says when its read ended and hands its rows over through endLoad().
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "StorageGateway.h"

// The whole number a key field's text holds, in full; nullopt for anything
// else (empty, signs or spaces around it, trailing letters, out of range).
std::optional<std::int64_t> parseRowId(std::string_view text);

// A row's values as a snapshot takes them in, and a snapshot row's values.
std::vector<std::optional<std::string_view>> cellViews(const RowValues& values);
RowValues snapshotValues(const Snapshot& rows, std::int32_t row);

class GatewayBase : public StorageGateway {
public:
    const TableSchema& schema() const final { return schema_; }
    const Snapshot& snapshot() const final { return snapshot_; }
    std::int32_t rowCount() const final { return load_.loading() ? loadingRows_ : snapshot_.rowCount(); }
    const LoadState& loadState() const final { return load_; }
    const LoadState& poll() final;
    const LoadState& finishLoad() final;
    // Throws when the key field's text is no whole number.
    std::int64_t rowId(std::int32_t row) const override;
    std::vector<AppliedChange> takeChanges(std::int32_t held) final;
    std::string changedElsewhere(bool deleted) const final;
    // The engine's write, then a note of it: others' changes read before it
    // are older than the row it left.
    void update(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) final;
    void remove(std::int32_t row) final;
    std::int32_t rowOfId(std::int64_t id) final;
    bool removeAll(const std::vector<std::int32_t>& rows, const InsertProgress& progress) final;

protected:
    explicit GatewayBase(const TableRequest& request) : component_(request.component), table_(request.table) {}

    [[noreturn]] void fail(const std::string& message) const;
    // The ID a key field's text names; throws when it is no whole number.
    std::int64_t idFromKey(std::string_view text) const;
    // Before a write: every row in, or the write is refused.
    void requireAllRows();

    // --- a background read (only engines that have one override these) ---
    // Whether it has ended, so that taking it over will not wait.
    virtual bool readEnded() const { return true; }
    // Waits for it to end and passes what it brought to endLoad().
    virtual void takeOverRead() {}
    // The read ended with these rows; error is why it stopped early (empty
    // when all came in). Rows fewer than those already here are not taken.
    void endLoad(Snapshot rows, std::vector<std::int64_t> rowIds, const std::string& error);

    virtual void updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) = 0;
    virtual void removeRow(std::int32_t row) = 0;
    // removeAll's work; without an atomic form of its own, one by one.
    virtual bool removeRows(const std::vector<std::int32_t>& rows, const InsertProgress& progress);

    // --- others' changes (any thread), taken over by takeChanges ------------
    // Taken before reading rows for a change: what RowChange::readAt holds.
    std::uint64_t writeClock() const { return writeClock_.load(); }
    // Rows others changed, added or deleted.
    void queueChanges(std::vector<RowChange> changes);
    // Every row of the table as now stored (rowIds only without a key
    // field): whatever differs from the snapshot is taken as changed.
    void queueWholeTable(Snapshot rows, std::vector<std::int64_t> rowIds, std::uint64_t readAt);
    // Whom a refused write names: "program" for a file, "user" for a server,
    // and where they work (a server; empty for a file).
    virtual const char* others() const { return "program"; }
    virtual std::string where() const { return {}; }
    // A guarded write found the row changed or gone: takes the row as it is
    // now (nullopt: deleted) for takeChanges and throws saying which.
    [[noreturn]] void refusedByAnother(std::int32_t row, std::optional<RowValues> now);
    // Called on the owner thread before takeChanges takes what came.
    virtual void takingChanges() {}
    // Called when changes wait (set by watch()); any thread.
    void setChangesWaiting(std::function<void()> waiting);

    std::string component_;
    std::string table_;
    TableSchema schema_;
    Snapshot snapshot_;
    std::vector<std::int64_t> rowIds_;  // only when the schema has no key field
    LoadState load_;
    // While loading the rows the table holds or more; when the read failed,
    // those it holds as the failure tells them (-1: unknown).
    std::int32_t loadingRows_ = 0;

private:
    struct WholeTable {
        Snapshot rows;
        std::vector<std::int64_t> rowIds;
        std::uint64_t readAt;
    };
    std::vector<RowChange> changesFromWholeTable(const WholeTable& whole);
    bool sameRow(std::int32_t row, const RowValues& values) const;
    std::optional<AppliedChange> apply(const RowChange& change);
    void indexIds();
    // The ID of a row of `rows` (rowIds: without a key field); nullopt when its key is no number.
    std::optional<std::int64_t> idOf(const Snapshot& rows, const std::vector<std::int64_t>& rowIds,
                                     std::int32_t row) const;

    // Our own updates and deletes by ID, stamped with the write clock after
    // they were stored (owner thread).
    std::atomic<std::uint64_t> writeClock_{0};
    std::unordered_map<std::int64_t, std::uint64_t> ownWrites_;
    void wrote(std::int64_t id) { ownWrites_[id] = ++writeClock_; }
    std::mutex changesMutex_;
    std::vector<RowChange> changes_;
    std::optional<WholeTable> wholeTable_;
    std::function<void()> changesWaiting_;
    // The ID of each snapshot row, kept ascending: a row out of order (or
    // gone) repeats the ID before it and, if live, is found in idsOutOfOrder_.
    std::vector<std::int64_t> idIndex_;
    std::unordered_map<std::int64_t, std::int32_t> idsOutOfOrder_;
};
