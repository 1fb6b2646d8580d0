#include "GatewayBase.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "DataError.h"

// The whole text must be a number that fits 64 bits: "-7" passes, while "", " 7", "+7" and "7.0"
// give nullopt.
std::optional<std::int64_t> parseRowId(std::string_view text) {
    std::int64_t id = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, id);
    if (error != std::errc() || stop != end) return std::nullopt;
    return id;
}

// The views point into values, which must outlive the result; an empty optional stands for Null
// and differs from empty text.
std::vector<std::optional<std::string_view>> cellViews(const RowValues& values) {
    std::vector<std::optional<std::string_view>> out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(v ? std::optional<std::string_view>(*v) : std::nullopt);
    return out;
}

RowValues snapshotValues(const Snapshot& rows, std::int32_t row) {
    RowValues values;
    values.reserve(static_cast<std::size_t>(rows.fieldCount()));
    for (int f = 0; f < rows.fieldCount(); ++f)
        values.push_back(rows.isNull(row, f) ? std::nullopt : std::optional<std::string>(rows.text(row, f)));
    return values;
}

const LoadState& GatewayBase::poll() {
    if (load_.loading() && readEnded()) takeOverRead();
    return load_;
}

// Unlike poll(), this does not ask readEnded() first, so takeOverRead() may be called while the
// read is still running.
const LoadState& GatewayBase::finishLoad() {
    if (load_.loading()) takeOverRead();
    return load_;
}

std::int64_t GatewayBase::rowId(std::int32_t row) const {
    if (schema_.keyField < 0) return rowIds_[static_cast<std::size_t>(row)];
    return idFromKey(snapshot_.text(row, schema_.keyField));
}

std::int64_t GatewayBase::idFromKey(std::string_view text) const {
    // A key that is no whole number throws here, whereas idOf returns nullopt for it: a write must
    // stop, but a scan can pass over the row.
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
        // indexIds extends the index from its current size, so entries for the old rows would be
        // taken as valid for the new ones.
        idIndex_.clear();
        idsOutOfOrder_.clear();
    }
    // Counts the rows held after the choice above, which may be the earlier ones.
    load_ = error.empty() ? LoadState{} : LoadState::cutShort(snapshot_.rowCount(), loadingRows_, error);
}

// --- others' changes -----------------------------------------------------------

void GatewayBase::setChangesWaiting(std::function<void()> waiting) {
    const std::lock_guard lock(changesMutex_);
    changesWaiting_ = std::move(waiting);
}

void GatewayBase::queueChanges(std::vector<RowChange> changes) {
    if (changes.empty()) return;
    std::function<void()> waiting;
    {
        const std::lock_guard lock(changesMutex_);
        changes_.insert(changes_.end(), std::make_move_iterator(changes.begin()),
                        std::make_move_iterator(changes.end()));
        // Copied under the lock but called after its release, so the callback can itself call
        // takeChanges.
        waiting = changesWaiting_;
    }
    if (waiting) waiting();
}

void GatewayBase::update(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) {
    // Read before the write: an unusable ID throws while nothing is stored yet, and wrote() gets
    // the ID the row had before.
    const std::int64_t id = rowId(row);
    updateRow(row, values, assigned);
    wrote(id);
}

void GatewayBase::remove(std::int32_t row) {
    const std::int64_t id = rowId(row);
    removeRow(row);
    wrote(id);
}

bool GatewayBase::removeAll(const std::vector<std::int32_t>& rows, const InsertProgress& progress) {
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const std::int32_t row : rows) ids.push_back(rowId(row));
    if (!removeRows(rows, progress)) return false;
    for (const std::int64_t id : ids) wrote(id);
    return true;
}

bool GatewayBase::removeRows(const std::vector<std::int32_t>& rows, const InsertProgress& progress) {
    return StorageGateway::removeAll(rows, progress);
}

void GatewayBase::queueWholeTable(Snapshot rows, std::vector<std::int64_t> rowIds, std::uint64_t readAt) {
    std::function<void()> waiting;
    {
        const std::lock_guard lock(changesMutex_);
        // Replaces a whole table not yet taken; the later read stands in for it.
        wholeTable_ = WholeTable{std::move(rows), std::move(rowIds), readAt};
        waiting = changesWaiting_;
    }
    if (waiting) waiting();
}

std::string GatewayBase::changedElsewhere(bool deleted) const {
    const std::string place = where();
    const std::string by = std::string("by another ") + others() + (place.empty() ? "" : " of " + place);
    if (deleted) return "The row was deleted " + by + " since it was read; nothing was stored.";
    return "The row was changed " + by +
           " since it was read; nothing was stored. It now shows their change: make yours again if it still applies.";
}

void GatewayBase::refusedByAnother(std::int32_t row, std::optional<RowValues> now) {
    // Worked out before now is moved from. The row's present state is queued first because fail()
    // throws.
    const bool deleted = !now;
    queueChanges({RowChange{rowId(row), std::move(now), writeClock()}});
    fail(changedElsewhere(deleted));
}

std::vector<AppliedChange> GatewayBase::takeChanges(std::int32_t held) {
    takingChanges();
    std::vector<RowChange> changes;
    std::optional<WholeTable> whole;
    {
        const std::lock_guard lock(changesMutex_);
        // Rows still arriving are replaced when the read ends: changes wait for it.
        if (load_.loading()) return {};
        changes.swap(changes_);
        whole.swap(wholeTable_);
    }
    if (whole) {
        std::vector<RowChange> differing = changesFromWholeTable(*whole);
        changes.insert(changes.end(), std::make_move_iterator(differing.begin()),
                       std::make_move_iterator(differing.end()));
    }
    std::vector<AppliedChange> applied;
    std::vector<RowChange> later;
    const std::int64_t heldId = held >= 0 && snapshot_.live(held) ? rowId(held) : 0;
    for (RowChange& change : changes) {
        if (held >= 0 && change.id == heldId) {
            later.push_back(std::move(change));
            continue;
        }
        if (const auto done = apply(change)) applied.push_back(*done);
    }
    if (!later.empty()) {
        const std::lock_guard lock(changesMutex_);
        changes_.insert(changes_.begin(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
    }
    return applied;
}

std::optional<AppliedChange> GatewayBase::apply(const RowChange& change) {
    // With our own write at 12, a change read at 10 shows the row as it was before and is dropped;
    // one read at 12 or later is applied.
    if (const auto own = ownWrites_.find(change.id); own != ownWrites_.end() && change.readAt < own->second)
        return std::nullopt;  // our own later write is newer; its pass comes next
    const std::int32_t row = rowOfId(change.id);
    if (!change.values) {
        if (row < 0) return std::nullopt;
        snapshot_.remove(row);
        return AppliedChange{AppliedChange::Kind::Removed, row};
    }
    if (change.values->size() != static_cast<std::size_t>(snapshot_.fieldCount())) return std::nullopt;
    const auto cells = cellViews(*change.values);
    if (row >= 0) {
        // Nothing is reported for a row that already looks like this, such as one queued twice.
        if (sameRow(row, *change.values)) return std::nullopt;
        snapshot_.replace(row, cells);
        return AppliedChange{AppliedChange::Kind::Changed, row};
    }
    const std::int32_t added = snapshot_.append(cells);
    // Must grow together with the snapshot, or later rows would get the wrong IDs.
    if (schema_.keyField < 0) rowIds_.push_back(change.id);
    return AppliedChange{AppliedChange::Kind::Added, added};
}

bool GatewayBase::sameRow(std::int32_t row, const RowValues& values) const {
    for (int f = 0; f < snapshot_.fieldCount(); ++f) {
        const auto& v = values[static_cast<std::size_t>(f)];
        // Null and empty text count as different.
        if (snapshot_.isNull(row, f) != !v) return false;
        if (v && snapshot_.text(row, f) != *v) return false;
    }
    return true;
}

// Finds the differences by ID. If the snapshot holds 1, 2 and 3 and the table now has 1, an
// altered 3 and a new 4, the result is 3 and 4 with their values, then 2 as deleted because it was
// not seen.
std::vector<RowChange> GatewayBase::changesFromWholeTable(const WholeTable& whole) {
    const Snapshot& rows = whole.rows;
    const std::vector<std::int64_t>& rowIds = whole.rowIds;
    std::vector<RowChange> changes;
    std::vector<char> seen(static_cast<std::size_t>(snapshot_.rowCount()), 0);
    for (std::int32_t r = 0; r < rows.rowCount(); ++r) {
        if (!rows.live(r)) continue;
        const auto id = idOf(rows, rowIds, r);
        if (!id) continue;
        RowValues values = snapshotValues(rows, r);
        const std::int32_t mine = rowOfId(*id);
        if (mine >= 0) seen[static_cast<std::size_t>(mine)] = 1;
        if (mine < 0 || !sameRow(mine, values)) changes.push_back({*id, std::move(values), whole.readAt});
    }
    for (std::int32_t row = 0; row < static_cast<std::int32_t>(seen.size()); ++row) {
        if (!seen[static_cast<std::size_t>(row)] && snapshot_.live(row))
            changes.push_back({rowId(row), std::nullopt, whole.readAt});
    }
    return changes;
}

std::optional<std::int64_t> GatewayBase::idOf(const Snapshot& rows, const std::vector<std::int64_t>& rowIds,
                                              std::int32_t row) const {
    if (schema_.keyField < 0) return rowIds[static_cast<std::size_t>(row)];
    return parseRowId(rows.text(row, schema_.keyField));
}

// Stores the highest ID so far for each row, which keeps the list sorted for a binary search. IDs
// 5, 9, 7, 12 give 5, 9, 9, 12, and 7 goes into idsOutOfOrder_ as row 2. Rows no longer live
// repeat the last value to keep positions equal to row numbers.
void GatewayBase::indexIds() {
    const auto count = static_cast<std::size_t>(snapshot_.rowCount());
    if (idIndex_.size() >= count) return;
    idIndex_.reserve(count);
    std::int64_t last = idIndex_.empty() ? std::numeric_limits<std::int64_t>::min() : idIndex_.back();
    for (auto row = static_cast<std::int32_t>(idIndex_.size()); row < snapshot_.rowCount(); ++row) {
        const std::optional<std::int64_t> id = snapshot_.live(row) ? idOf(snapshot_, rowIds_, row) : std::nullopt;
        if (id && *id > last)
            last = *id;
        else if (id)
            idsOutOfOrder_[*id] = row;
        idIndex_.push_back(last);
    }
}

std::int32_t GatewayBase::rowOfId(std::int64_t id) {
    indexIds();
    const auto at = std::lower_bound(idIndex_.begin(), idIndex_.end(), id);
    if (at != idIndex_.end() && *at == id) {
        const auto row = static_cast<std::int32_t>(at - idIndex_.begin());
        // A removed row keeps its place in the index. If its ID comes back in a new row, that row
        // is found in idsOutOfOrder_ below.
        if (snapshot_.live(row)) return row;
    }
    const auto other = idsOutOfOrder_.find(id);
    if (other != idsOutOfOrder_.end() && snapshot_.live(other->second)) return other->second;
    return -1;
}
