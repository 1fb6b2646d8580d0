#pragma once
// What every engine's gateway keeps and does alike: the schema, the snapshot
// with the row IDs kept beside it (tables without a key field), the load
// state, the row ID read from the key field, and the refusal of writes after
// a failed read. An engine that reads every row at open leaves the load
// alone: it is complete from the start. One that reads in the background
// says when its read ended and hands its rows over through endLoad().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StorageGateway.h"

// The whole number a key field's text holds, in full; nullopt for anything
// else (empty, signs or spaces around it, trailing letters, out of range).
std::optional<std::int64_t> parseRowId(std::string_view text);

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

    std::string component_;
    std::string table_;
    TableSchema schema_;
    Snapshot snapshot_;
    std::vector<std::int64_t> rowIds_;  // only when the schema has no key field
    LoadState load_;
    // While loading the rows the table holds or more; when the read failed,
    // those it holds as the failure tells them (-1: unknown).
    std::int32_t loadingRows_ = 0;
};
