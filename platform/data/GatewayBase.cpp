#include "GatewayBase.h"

#include <charconv>

#include "DataError.h"

std::optional<std::int64_t> parseRowId(std::string_view text) {
    std::int64_t id = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, id);
    if (error != std::errc() || stop != end) return std::nullopt;
    return id;
}

const LoadState& GatewayBase::poll() {
    if (load_.loading() && readEnded()) takeOverRead();
    return load_;
}

const LoadState& GatewayBase::finishLoad() {
    if (load_.loading()) takeOverRead();
    return load_;
}

std::int64_t GatewayBase::rowId(std::int32_t row) const {
    if (schema_.keyField < 0) return rowIds_[static_cast<std::size_t>(row)];
    return idFromKey(snapshot_.text(row, schema_.keyField));
}

std::int64_t GatewayBase::idFromKey(std::string_view text) const {
    if (const auto id = parseRowId(text)) return *id;
    const std::string key = schema_.keyField >= 0 ? schema_.fieldNames[schema_.keyField] : "rowid";
    fail("The row ID '" + std::string(text) + "' in field '" + key + "' of table '" + table_ +
         "' is not a whole number, so the program cannot tell which row it is; nothing was changed.");
}

void GatewayBase::fail(const std::string& message) const { throw componentError(component_, message); }

void GatewayBase::requireAllRows() {
    if (finishLoad().failed()) fail(load_.writesRefused());
}

void GatewayBase::endLoad(Snapshot rows, std::vector<std::int64_t> rowIds, const std::string& error) {
    // A read that failed early may bring fewer rows than the first ones.
    if (rows.rowCount() >= snapshot_.rowCount()) {
        snapshot_ = std::move(rows);
        snapshot_.trim();
        rowIds_ = std::move(rowIds);
    }
    load_ = error.empty() ? LoadState{} : LoadState::cutShort(snapshot_.rowCount(), loadingRows_, error);
}
