#include "TableView.h"

#include <algorithm>
#include <numeric>

#include "ContainsScan.h"
#include "DataError.h"
#include "GatewayBase.h"

namespace {

constexpr std::size_t kSearchCacheSize = 4;
// Up to this many changes at once are told one by one (the grid moves just
// those rows); more are told as one change of every row.
constexpr std::size_t kChangesToldOneByOne = 64;
constexpr const char* kWaitCancelled = "Cancelled while the table was still being read; nothing was changed.";

// Tests snapshot rows one by one against a filter that is no contains
// search, with one row's cells held in buffers kept between rows.
class RowFilter {
public:
    // Both arguments are kept by reference and must outlive the filter.
    RowFilter(const filter::Expression& expression, const Snapshot& snapshot)
        : expression_(expression),
          snapshot_(snapshot),
          values_(static_cast<std::size_t>(snapshot.fieldCount())),
          nulls_(values_.size()) {}
    // The views point into the snapshot and are refilled for each row. Whether the row is still
    // live is not tested here; callers check that themselves.
    bool passes(std::int32_t row) {
        for (std::size_t f = 0; f < values_.size(); ++f) {
            values_[f] = snapshot_.text(row, static_cast<int>(f));
            nulls_[f] = snapshot_.isNull(row, static_cast<int>(f));
        }
        return expression_.matches(values_, nulls_);
    }

private:
    const filter::Expression& expression_;
    const Snapshot& snapshot_;
    std::vector<std::string_view> values_;
    std::vector<bool> nulls_;
};

}  // namespace

void TableView::fail(const std::string& message) const { throw componentError(component_, message); }

void TableView::checkActive() const {
    if (!active()) fail("Cannot perform this operation on a closed dataset");
}

namespace {

// What stands for an event in the one notification sent after a walk.
int strength(DataEvent event) {
    // Ranks events by how much a view must redo: 3 when rows change places, 2 when contents
    // change, 1 for the cursor and 0 for the state.
    switch (event) {
    case DataEvent::Reset:
    case DataEvent::RowInserted:
    case DataEvent::RowRemoved: return 3;
    case DataEvent::RowChanged:
    case DataEvent::RowsArrived: return 2;
    case DataEvent::CurrentMoved: return 1;
    case DataEvent::StateChanged: return 0;
    }
    return 3;
}

// A held event loses its row index, so a row event widens to one about every row: RowInserted
// becomes Reset and RowChanged becomes RowsArrived. Cursor and state events stay as they are,
// since they are sent later with the cursor of that moment.
DataEvent summary(DataEvent event) {
    switch (strength(event)) {
    case 3: return DataEvent::Reset;
    case 2: return DataEvent::RowsArrived;
    default: return event;
    }
}

}  // namespace

void TableView::enableControls() {
    if (disabled_ == 0 || --disabled_ > 0) return;
    if (held_) {
        const DataEvent event = *held_;
        held_.reset();
        notify(event, event == DataEvent::Reset || event == DataEvent::RowsArrived ? -1 : current_);
    }
    // Others' changes that came during the walk, told one by one as ever.
    takeChanges();
}

void TableView::notify(DataEvent event, int row) {
    // Whoever hears of a change reads the current row at once.
    assert(current_ >= -1 && current_ < static_cast<int>(visible_.size()));
    if (disabled_ > 0) {
        // Only a stronger event replaces the held one: RowChanged, RowRemoved and CurrentMoved in
        // a row end as a single Reset.
        if (!held_ || strength(event) > strength(*held_)) held_ = summary(event);
        return;
    }
    listeners_.notify(event, row);
}

void TableView::setState(TDataSetState next) {
    if (state_ == next) return;
    state_ = next;
    notify(DataEvent::StateChanged, current_);
}

// Clamps the index: with five rows 9 becomes 4, and with none it becomes -1. Nothing is told when
// the cursor stays where it was.
void TableView::moveCurrent(int index) {
    const int count = static_cast<int>(visible_.size());
    const int next = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    if (next == current_) return;
    current_ = next;
    notify(DataEvent::CurrentMoved, current_);
}

// The buffers follow the schema's field count. With no gateway they become empty, and fieldValue
// then rejects each index.
void TableView::clearPending() {
    const std::size_t count = gateway_ ? gateway_->schema().fieldNames.size() : 0;
    pending_.assign(count, std::nullopt);
    assigned_.assign(count, 0);
}

// An edit without an assigned field has nothing to store and is cancelled. A failing post throws,
// so the move or filter change that called this does not take place.
void TableView::settle() {
    checkActive();
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    if (std::find(assigned_.begin(), assigned_.end(), 1) != assigned_.end())
        postEdit();
    else
        cancel();
}

// --- open / close --------------------------------------------------------------

std::optional<filter::Expression> TableView::parseFilter(const std::string& text, const StorageGateway& gateway) const {
    if (text.empty()) return std::nullopt;
    try {
        return filter::Expression::parse(text, gateway.schema().fieldNames);
    } catch (const EDatabaseError& e) {
        fail(e.what());
    }
}

void TableView::open(StorageGateway& gateway, const filter::Expression* expression,
                     std::shared_ptr<WaitService> waits) {
    // The gateway is not owned and must stay alive until close or the next open.
    gateway_ = &gateway;
    waits_ = std::move(waits);
    searches_.clear();
    clearPending();
    // Set directly instead of through setState, so listeners hear the Reset with the rows in place
    // before they hear of the new state.
    state_ = TDataSetState::Browse;
    failureTold_ = false;
    if (expression) rowsBeforeFilter();
    takenOver_ = gateway_->snapshot().rowCount();
    resetView(rowsFor(expression));
    notify(DataEvent::StateChanged, current_);
}

void TableView::close() {
    if (!gateway_) return;
    // Cleared before clearPending, which sizes the buffers by the gateway.
    gateway_ = nullptr;
    takenOver_ = 0;
    state_ = TDataSetState::Inactive;
    searches_.clear();
    clearPending();
    resetView({});
    notify(DataEvent::StateChanged, -1);
}

void TableView::loadEnded() {
    // The rows may already have been taken over by a wait in between.
    if (!gateway_) return;
    const LoadState& state = gateway_->poll();
    if (state.loading()) return;
    takeArrived();
    // A failure is told once: a wait in progress reports it itself, and failureTold_ covers one
    // that has already done so.
    if (!state.failed() || failureTold_ || waiting_) return;
    failureTold_ = true;
    if (onLoadFailed) onLoadFailed(std::string(componentError(component_, state.error).what()));
}

// Brings the list in line with the rows the snapshot has gained. Unfiltered, the list already
// holds them by count, so only a filter adds new ones; a read that ended short of its count has
// the surplus cut off.
void TableView::takeArrived() {
    const std::int32_t arrived = gateway_->snapshot().rowCount();
    const bool ended = !gateway_->loadState().loading();
    // With 60000 rows counted and 59000 read, the last visible row is 59999, so the tail must go.
    const bool cut = ended && !visible_.empty() && visible_.back() >= arrived;
    if (arrived == takenOver_ && !cut) return;
    if (arrived > takenOver_) {
        // Cached results cover only the rows that were in when they were made.
        searches_.clear();
        if (filtered_ && !filterText_.empty()) {
            const auto expression = parseFilter(filterText_, *gateway_);
            // Starting at takenOver_ keeps rows tested earlier from being added twice.
            const std::vector<std::int32_t> more = rowsFor(expression ? &*expression : nullptr, takenOver_);
            visible_.insert(visible_.end(), more.begin(), more.end());
        }
        takenOver_ = arrived;
    }
    const int was = current_;
    if (cut) {
        // Rows were shown by count before they arrived; keep only those that
        // did (a read that failed, or a count from above).
        visible_.erase(std::lower_bound(visible_.begin(), visible_.end(), arrived), visible_.end());
        // A cursor on a row that never came goes to the last one that did.
        const int count = static_cast<int>(visible_.size());
        if (current_ >= count) {
            current_ = count - 1;
            eof_ = true;
            bof_ = count == 0;
        }
    }
    notify(DataEvent::RowsArrived, -1);
    if (current_ != was) notify(DataEvent::CurrentMoved, current_);
}

bool TableView::waitForAllRows() {
    checkActive();
    const bool waited = !gateway_->loadState().loading() || awaitRows();
    // A read that failed during a cancelled wait is told all the same.
    const LoadState& state = waited ? gateway_->finishLoad() : gateway_->poll();
    // What did arrive is taken over before a failure is thrown, also after a cancelled wait.
    takeArrived();
    if (state.failed()) {
        failureTold_ = true;
        fail(state.error);
    }
    return waited;
}

bool TableView::awaitRows() {
    // Events run during the wait and may close the table.
    StorageGateway* const gateway = gateway_;
    struct WhileAwaiting {
        bool& flag;
        explicit WhileAwaiting(bool& f) : flag(f) { flag = true; }
        ~WhileAwaiting() { flag = false; }
    };
    bool arrived = false;
    {
        const WhileAwaiting awaiting(waiting_);
        arrived = waits_->waitUntil("Reading the rest of the table...",
                                    [this, gateway] { return gateway_ != gateway || !gateway->poll().loading(); });
    }
    checkActive();
    if (gateway_ != gateway) fail("The table was opened again while its rows were awaited");
    return arrived;
}

// For work that needs every row: a cancelled wait throws here, where waitForAllRows returns false.
void TableView::rowsNeeded() {
    checkActive();
    if (gateway_->loadState().loading() && !awaitRows()) fail(kWaitCancelled);
    // A failed read is told by the caller: the gateway refuses a write, and
    // a row that never came cannot be read.
    if (gateway_->finishLoad().failed()) failureTold_ = true;
    takeArrived();
}

// Without events posted to the owner thread nothing would announce later rows, so the filter waits
// for them all. With events it runs on the rows read so far and takeArrived adds the rest.
void TableView::rowsBeforeFilter() {
    if (gateway_->loadState().loading() && !waits_->postsToOwnerThread()) {
        gateway_->finishLoad();
        takeArrived();
    }
}

// --- rows ----------------------------------------------------------------------

bool TableView::rowReady(std::int32_t row) {
    // A row others deleted shows empty while the batch that takes it out is told.
    if (arrived(row)) return gateway_->snapshot().live(row);
    // The rows arrive with the event that tells of them; until then views
    // show the row empty, and nothing changes under them in between.
    if (waits_->postsToOwnerThread()) return false;
    gateway_->finishLoad();
    return arrived(row);
}

// Tries an equal search from the cache, then narrows an earlier result, and scans the whole
// snapshot only when neither helps.
std::vector<std::int32_t> TableView::search(const filter::Expression::ContainsAny& shape) {
    for (auto it = searches_.begin(); it != searches_.end(); ++it) {
        if (it->needle == shape.foldedNeedle && it->fields == shape.fields) {
            // Splicing moves the entry to the front without copying it and leaves the iterator
            // valid for the return.
            searches_.splice(searches_.begin(), searches_, it);
            return it->rows;
        }
    }
    const Snapshot& snapshot = gateway_->snapshot();
    // A longer needle holding an earlier one can only match a subset of its rows.
    const CachedSearch* base = nullptr;
    // After "an", a search for "anna" in the same fields needs to look only at the rows of "an".
    // Among several such entries the shortest list is taken.
    for (const auto& entry : searches_) {
        if (entry.fields == shape.fields && shape.foldedNeedle.find(entry.needle) != std::string::npos &&
            (!base || entry.rows.size() < base->rows.size()))
            base = &entry;
    }
    const bool plainNeedle = !shape.foldedNeedle.empty() && shape.foldedNeedle.find('\0') == std::string::npos;
    scan::RowTexts texts;
    std::vector<std::int32_t> rows;
    if (base && !base->texts.empty() && plainNeedle) {
        rows = scan::containsAmong(base->texts, base->rows, shape.foldedNeedle, &texts);
    } else {
        // An earlier result is used only below a quarter of the table: of 100000 rows, 24999 are
        // tested one by one, while 25000 lead to a full scan.
        rows = base && base->rows.size() < static_cast<std::size_t>(snapshot.rowCount()) / 4
                   ? scan::containsAmong(snapshot, shape.foldedNeedle, shape.fields, base->rows)
                   : scan::containsAll(snapshot, shape.foldedNeedle, shape.fields);
        if (plainNeedle) texts = scan::rowTexts(snapshot, shape.fields, rows, scan::mostTextBytes(snapshot));
    }
    searches_.push_front({shape.foldedNeedle, shape.fields, rows, std::move(texts)});
    // This may drop the entry base points to, so base must not be used from here on.
    if (searches_.size() > kSearchCacheSize) searches_.pop_back();
    // The newest results keep their copies; older ones give theirs up first.
    std::size_t kept = 0;
    // With a limit of 100 bytes and copies of 60, 50 and 30, newest first, the second is dropped
    // at 110 and the third stays at 90. An entry without copies keeps its rows and can still
    // narrow a search.
    for (CachedSearch& entry : searches_) {
        kept += entry.texts.bytes();
        if (kept > scan::mostTextBytes(snapshot)) {
            kept -= entry.texts.bytes();
            entry.texts = {};
        }
    }
    return rows;
}

// from limits the result to later rows, which lets takeArrived ask for the new tail alone. The
// result is in ascending order, as the binary searches on visible_ require.
std::vector<std::int32_t> TableView::rowsFor(const filter::Expression* expression, std::int32_t from) {
    std::vector<std::int32_t> rows;
    if (!expression && gateway_->loadState().loading()) {
        // Every row, known by count before all are in.
        rows.resize(static_cast<std::size_t>(gateway_->rowCount() - from));
        // With 60000 rows counted and from 0 this gives 0 to 59999, including rows not read yet;
        // rowReady decides later whether one can be shown.
        std::iota(rows.begin(), rows.end(), from);
        return rows;
    }
    const Snapshot& snapshot = gateway_->snapshot();
    if (!expression) {
        rows.reserve(static_cast<std::size_t>(snapshot.rowCount() - from));
        for (std::int32_t row = from; row < snapshot.rowCount(); ++row) {
            if (snapshot.live(row)) rows.push_back(row);
        }
        return rows;
    }
    if (const auto* shape = expression->containsAny()) {
        rows = search(*shape);
        // search covers the whole snapshot, so the rows before from are cut off here.
        rows.erase(rows.begin(), std::lower_bound(rows.begin(), rows.end(), from));
        return rows;
    }
    RowFilter filter(*expression, snapshot);
    for (std::int32_t row = from; row < snapshot.rowCount(); ++row) {
        if (snapshot.live(row) && filter.passes(row)) rows.push_back(row);
    }
    return rows;
}

// List, cursor and flags are all set before the first notification. CurrentMoved is sent even if
// the index is still 0, because it may now stand for another row.
void TableView::resetView(std::vector<std::int32_t> rows) {
    visible_ = std::move(rows);
    current_ = visible_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = visible_.empty();
    notify(DataEvent::Reset, -1);
    notify(DataEvent::CurrentMoved, current_);
}

// --- others' changes -----------------------------------------------------------

void TableView::refresh() {
    checkActive();
    gateway_->refresh();
}

namespace {
// Holds others' changes back for as long as it lives.
struct Holding {
    int& count;
    explicit Holding(int& c) : count(c) { ++count; }
    ~Holding() { --count; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
};
}  // namespace

void TableView::takeChanges() {
    // A walk sees one state of the rows: a row taken away under it would let
    // the next one slip into its place and be stepped over.
    if (!gateway_ || disabled_ > 0 || writing_ > 0) return;
    const std::vector<AppliedChange> changes =
        gateway_->takeChanges(state_ == TDataSetState::Edit || state_ == TDataSetState::Insert ? editRow_ : -1);
    if (changes.empty()) return;
    // A row may change and go within one batch: what counts is how it ends.
    std::vector<std::int32_t> rows;
    for (const AppliedChange& change : changes) {
        rows.push_back(change.row);
        if (change.kind == AppliedChange::Kind::Added) takenOver_ = std::max(takenOver_, change.row + 1);
    }
    showChanged(std::move(rows), changes.size() <= kChangesToldOneByOne);
}

void TableView::showChanged(std::vector<std::int32_t> rows, bool tell) {
    searches_.clear();
    const Snapshot& snapshot = gateway_->snapshot();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::int32_t> live;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(live), [&](std::int32_t r) { return snapshot.live(r); });
    const std::vector<std::int32_t> passed = passing(std::move(live));
    BatchRows batch;
    for (const std::int32_t row : rows) {
        const bool shown = std::binary_search(visible_.begin(), visible_.end(), row);
        const bool passes = std::binary_search(passed.begin(), passed.end(), row);
        if (shown) (passes ? batch.changed : batch.leaving).push_back(row);
        if (!shown && passes) batch.joining.push_back(row);
    }
    takeBatch(batch, tell);
}

std::int32_t TableView::stayingCurrent(const std::vector<std::int32_t>& leaving) const {
    const auto leaves = [&](std::int32_t row) { return std::binary_search(leaving.begin(), leaving.end(), row); };
    const std::int32_t row = currentRow();
    if (row < 0 || !leaves(row)) return row;
    // As after a delete: the next row that stays moves up into the place, at the end the previous one.
    const auto at = visible_.begin() + current_;
    if (const auto next = std::find_if_not(at, visible_.end(), leaves); next != visible_.end()) return *next;
    const auto before = std::find_if_not(std::make_reverse_iterator(at), visible_.rend(), leaves);
    return before == visible_.rend() ? -1 : *before;
}

void TableView::takeBatch(const BatchRows& batch, bool tell) {
    const int was = current_;
    const std::int32_t wasRow = currentRow();
    // The current row is one that stays before anyone hears of the batch:
    // listeners read it from inside each notification, and the rows that
    // leave are already gone from the snapshot.
    const std::int32_t staying = stayingCurrent(batch.leaving);
    const auto indexOf = [this](std::int32_t row) {
        return static_cast<int>(std::lower_bound(visible_.begin(), visible_.end(), row) - visible_.begin());
    };
    const auto placeCurrent = [&] { current_ = staying < 0 ? -1 : indexOf(staying); };
    placeCurrent();
    // From the bottom up, so each index told is where the row still is.
    for (auto it = batch.leaving.rbegin(); it != batch.leaving.rend(); ++it) {
        const int index = indexOf(*it);
        visible_.erase(visible_.begin() + index);
        placeCurrent();
        if (tell) notify(DataEvent::RowRemoved, index);
    }
    if (tell) {
        for (const std::int32_t row : batch.changed) notify(DataEvent::RowChanged, indexOf(row));
    }
    for (const std::int32_t row : batch.joining) {
        const int index = indexOf(row);
        visible_.insert(visible_.begin() + index, row);
        // With no row left of those shown, the first that joins becomes current.
        if (current_ >= index || current_ < 0) ++current_;
        if (tell) notify(DataEvent::RowInserted, index);
    }
    bof_ = bof_ && current_ <= 0;
    eof_ = visible_.empty() || (eof_ && current_ == static_cast<int>(visible_.size()) - 1);
    if (!tell) notify(DataEvent::RowsArrived, -1);
    if (!tell || current_ != was || currentRow() != wasRow) notify(DataEvent::CurrentMoved, current_);
}

std::vector<std::int32_t> TableView::passing(std::vector<std::int32_t> rows) {
    if (!filtered_ || filterText_.empty() || rows.empty()) return rows;
    // The text is not empty here, so this yields an expression or throws, and it can be used
    // without a check.
    const auto expression = parseFilter(filterText_, *gateway_);
    const Snapshot& snapshot = gateway_->snapshot();
    if (const auto* shape = expression->containsAny())
        return scan::containsAmong(snapshot, shape->foldedNeedle, shape->fields, rows);
    RowFilter filter(*expression, snapshot);
    std::vector<std::int32_t> passed;
    for (const std::int32_t row : rows) {
        if (filter.passes(row)) passed.push_back(row);
    }
    return passed;
}

// --- filter --------------------------------------------------------------------

void TableView::setFiltered(bool on) {
    if (filtered_ == on) return;
    if (!active()) {
        filtered_ = on;
        return;
    }
    // Parsed before settling, so a rejected text throws while the edit and the rows are untouched.
    const auto expression = on ? parseFilter(filterText_, *gateway_) : std::nullopt;
    settle();
    rowsBeforeFilter();
    // Switched only now, because settling and waiting may add rows through takeChanges and
    // takeArrived, which must still test them against the old filter.
    filtered_ = on;
    resetView(rowsFor(expression ? &*expression : nullptr));
}

void TableView::setFilter(const std::string& text) {
    if (text == filterText_) return;
    if (!active()) {
        filterText_ = text;
        return;
    }
    const auto expression = parseFilter(text, *gateway_);
    settle();
    if (!filtered_) {
        filterText_ = text;
        return;
    }
    rowsBeforeFilter();
    std::vector<std::int32_t> rows = rowsFor(expression ? &*expression : nullptr);
    // Stored after the rows were found, so a failure up to here leaves the old text with the old
    // rows.
    filterText_ = text;
    resetView(std::move(rows));
}

// --- cursor --------------------------------------------------------------------

int TableView::recordCount() const {
    checkActive();
    return static_cast<int>(visible_.size());
}

std::int32_t TableView::placeOf(int visibleIndex) const {
    if (!active() || visibleIndex < 0 || visibleIndex >= static_cast<int>(visible_.size())) return -1;
    return visible_[static_cast<std::size_t>(visibleIndex)];
}

int TableView::indexAtPlace(std::int32_t place) const {
    return static_cast<int>(std::lower_bound(visible_.begin(), visible_.end(), place) - visible_.begin());
}

void TableView::moveTo(int visibleIndex) {
    settle();
    // Set before the move, so whoever hears CurrentMoved already sees both flags down unless there
    // are no rows.
    bof_ = eof_ = visible_.empty();
    moveCurrent(visibleIndex);
}

void TableView::first() {
    settle();
    moveCurrent(0);
    bof_ = true;
    eof_ = visible_.empty();
}

void TableView::last() {
    settle();
    moveCurrent(static_cast<int>(visible_.size()) - 1);
    eof_ = true;
    bof_ = visible_.empty();
}

void TableView::next() {
    settle();
    // On the last row the cursor stays and only eof_ changes, without a notification. From the
    // first of three rows, the third call is the one that sets it.
    if (current_ + 1 >= static_cast<int>(visible_.size())) {
        eof_ = true;
        return;
    }
    bof_ = eof_ = false;
    moveCurrent(current_ + 1);
}

void TableView::prior() {
    settle();
    if (current_ <= 0) {
        bof_ = true;
        return;
    }
    bof_ = eof_ = false;
    moveCurrent(current_ - 1);
}

// --- reading -------------------------------------------------------------------

// Views ask from inside painting: a row that cannot be read shows empty
// instead of throwing there; the next operation reports why.
std::string_view TableView::cellText(int visibleIndex, int fieldIndex) {
    if (!active() || visibleIndex < 0 || visibleIndex >= static_cast<int>(visible_.size()) || fieldIndex < 0 ||
        fieldIndex >= gateway_->snapshot().fieldCount())
        return {};
    const std::int32_t row = visible_[static_cast<std::size_t>(visibleIndex)];
    return rowReady(row) ? gateway_->snapshot().text(row, fieldIndex) : std::string_view();
}

std::int64_t TableView::rowId(int visibleIndex) {
    checkActive();
    if (visibleIndex < 0 || visibleIndex >= static_cast<int>(visible_.size()))
        fail("No row " + std::to_string(visibleIndex));
    const std::int32_t row = visible_[static_cast<std::size_t>(visibleIndex)];
    rowsNeeded();
    return gateway_->rowId(row);
}

void TableView::forEachRow(const RowVisit& visit) {
    checkActive();
    rowsNeeded();
    const Snapshot& rows = gateway_->snapshot();
    std::vector<std::string_view> fields(static_cast<std::size_t>(rows.fieldCount()));
    for (std::int32_t row = 0; row < rows.rowCount(); ++row) {
        if (!rows.live(row)) continue;
        for (int f = 0; f < rows.fieldCount(); ++f) fields[static_cast<std::size_t>(f)] = rows.text(row, f);
        if (!visit(gateway_->rowId(row), fields)) return;
    }
}

bool TableView::cellIsNull(int visibleIndex, int fieldIndex) {
    if (!active() || visibleIndex < 0 || visibleIndex >= static_cast<int>(visible_.size()) || fieldIndex < 0 ||
        fieldIndex >= gateway_->snapshot().fieldCount())
        return true;
    const std::int32_t row = visible_[static_cast<std::size_t>(visibleIndex)];
    // A row that has not arrived counts as Null, matching the empty text cellText gives for it.
    return !rowReady(row) || gateway_->snapshot().isNull(row, fieldIndex);
}

std::optional<std::string_view> TableView::fieldValue(int field) {
    const auto f = static_cast<std::size_t>(field);
    if (!active() || field < 0 || f >= assigned_.size()) return std::nullopt;
    if (assigned_[f]) {
        const auto& v = pending_[f];
        return v ? std::optional<std::string_view>(*v) : std::nullopt;
    }
    std::int32_t row = currentRow();
    if (row < 0) return std::nullopt;
    // The row itself is read, even if the cursor moved while it was awaited.
    if (!arrived(row)) rowsNeeded();
    if (!arrived(row)) {
        if (gateway_->loadState().failed()) fail(gateway_->loadState().error);
        // Counted from above, the row never was: the cursor went to the last one that was.
        row = currentRow();
        if (row < 0) return std::nullopt;
    }
    const Snapshot& snapshot = gateway_->snapshot();
    assert(snapshot.live(row));
    if (snapshot.isNull(row, field)) return std::nullopt;
    return snapshot.text(row, field);
}

// --- edit buffer and writes ----------------------------------------------------

void TableView::setFieldValue(int field, const std::string& value) {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) fail("Dataset not in edit or insert mode");
    const auto f = static_cast<std::size_t>(field);
    // at throws std::out_of_range for a bad index; a negative one has become a huge number by the
    // cast.
    pending_.at(f) = value;
    assigned_.at(f) = 1;
}

void TableView::insertRecord(const RowValues& values) {
    rowsNeeded();
    settle();
    std::int32_t row;
    {
        const Holding held(writing_);
        row = gateway_->insert(values);
    }
    searches_.clear();
    takenOver_ = gateway_->snapshot().rowCount();
    visible_.push_back(row);
    const int index = static_cast<int>(visible_.size()) - 1;
    bof_ = eof_ = false;
    notify(DataEvent::RowInserted, index);
    moveCurrent(index);
    takeChanges();
}

bool TableView::insertRecords(const RowBatch& rows, const StorageGateway::InsertProgress& progress,
                              const RowBatch* attachments) {
    rowsNeeded();
    settle();
    const std::int32_t first = gateway_->rowCount();
    bool stored;
    {
        const Holding held(writing_);
        stored =
            attachments ? gateway_->insertAllWith(rows, *attachments, progress) : gateway_->insertAll(rows, progress);
    }
    if (!stored || rows.empty()) {
        takeChanges();
        return stored;
    }
    searches_.clear();
    takenOver_ = gateway_->snapshot().rowCount();
    for (std::int32_t row = first; row < gateway_->rowCount(); ++row) visible_.push_back(row);
    bof_ = eof_ = false;
    notify(DataEvent::Reset, -1);
    moveCurrent(static_cast<int>(visible_.size()) - 1);
    takeChanges();
    return true;
}

void TableView::edit() {
    checkActive();
    // A second call during an edit keeps the values assigned so far.
    if (state_ == TDataSetState::Edit) return;
    if (visible_.empty()) fail("Cannot perform this operation on an empty dataset");
    clearPending();
    // Remembered as a row number, because the cursor may move while postEdit waits for rows and
    // the update must reach the row that was edited.
    editRow_ = currentRow();
    setState(TDataSetState::Edit);
}

void TableView::post() {
    checkActive();
    settle();
}

void TableView::cancel() {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    clearPending();
    setState(TDataSetState::Browse);
    // Called after the state is Browse again, so no row is named as being edited.
    takeChanges();
}

void TableView::postEdit() {
    const std::int32_t row = editRow_;
    try {
        rowsNeeded();
        const Holding held(writing_);
        gateway_->update(row, pending_, assigned_);
        searches_.clear();
    } catch (...) {
        clearPending();
        setState(TDataSetState::Browse);
        // A refused write brings the row as others left it.
        takeChanges();
        throw;
    }
    clearPending();
    setState(TDataSetState::Browse);
    const int index = visibleIndexOf(row);
    if (index >= 0) notify(DataEvent::RowChanged, index);
    takeChanges();
}

void TableView::remove() {
    settle();
    if (visible_.empty()) fail("Cannot perform this operation on an empty dataset");
    // The row the user chose, even if the cursor moves while the rows arrive.
    const std::int32_t row = currentRow();
    rowsNeeded();
    try {
        const Holding held(writing_);
        gateway_->remove(row);
    } catch (...) {
        // A refused delete brings the row as others left it.
        takeChanges();
        throw;
    }
    searches_.clear();
    const int index = visibleIndexOf(row);
    if (index < 0) return takeChanges();
    visible_.erase(visible_.begin() + index);
    // The next row moves up into this place; at the end the previous one.
    // Set before anyone hears of the removal: bound views read the current
    // row from inside the notification.
    const int count = static_cast<int>(visible_.size());
    if (current_ > index || current_ >= count) --current_;
    if (count == 0) current_ = -1;
    bof_ = eof_ = visible_.empty();
    notify(DataEvent::RowRemoved, index);
    notify(DataEvent::CurrentMoved, current_);
    takeChanges();
}

// Tries the cursor before searching the list, and gives -1 when the row is not visible.
int TableView::visibleIndexOf(std::int32_t row) const {
    if (currentRow() == row) return current_;
    const auto at = std::find(visible_.begin(), visible_.end(), row);
    return at == visible_.end() ? -1 : static_cast<int>(at - visible_.begin());
}

// --- by row ID -----------------------------------------------------------------

std::optional<RowValues> TableView::valuesById(std::int64_t id) {
    rowsNeeded();
    const std::int32_t row = gateway_->rowOfId(id);
    if (row < 0) return std::nullopt;
    return snapshotValues(gateway_->snapshot(), row);
}

void TableView::beforeWriteById() {
    rowsNeeded();
    settle();
    // What others stored and we heard of already is what the rows are checked against.
    takeChanges();
}

std::int32_t TableView::rowHolding(std::int64_t id, const RowValues& expected) {
    const std::int32_t row = gateway_->rowOfId(id);
    if (row < 0) fail(gateway_->changedElsewhere(true));
    if (snapshotValues(gateway_->snapshot(), row) != expected) fail(gateway_->changedElsewhere(false));
    return row;
}

void TableView::updateById(std::int64_t id, const RowValues& expected, const RowValues& values) {
    beforeWriteById();
    const std::size_t fields = gateway_->schema().fieldNames.size();
    if (values.size() != fields || expected.size() != fields)
        fail("A row of " + std::to_string(fields) + " fields cannot take " + std::to_string(values.size()) + " values");
    const std::int32_t row = rowHolding(id, expected);
    std::vector<char> assigned(fields, 1);
    if (const int key = gateway_->schema().keyField; key >= 0) assigned[static_cast<std::size_t>(key)] = 0;
    try {
        const Holding held(writing_);
        gateway_->update(row, values, assigned);
    } catch (...) {
        // A refused write brings the row as others left it.
        takeChanges();
        throw;
    }
    showChanged({row}, true);
    takeChanges();
}

bool TableView::removeByIds(const std::vector<std::pair<std::int64_t, RowValues>>& rows,
                            const StorageGateway::InsertProgress& progress) {
    beforeWriteById();
    std::vector<std::int32_t> snapshotRows;
    snapshotRows.reserve(rows.size());
    for (const auto& [id, expected] : rows) snapshotRows.push_back(rowHolding(id, expected));
    bool removed = false;
    try {
        const Holding held(writing_);
        removed = gateway_->removeAll(snapshotRows, progress);
    } catch (...) {
        // An engine that removes one by one may have removed some before the refusal.
        showChanged(snapshotRows, snapshotRows.size() <= kChangesToldOneByOne);
        takeChanges();
        throw;
    }
    if (removed) showChanged(snapshotRows, snapshotRows.size() <= kChangesToldOneByOne);
    takeChanges();
    return removed;
}
