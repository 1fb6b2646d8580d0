#include "TADOTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>

#include "ContainsScan.h"
#include "DataError.h"
#include "Sqlite.h"
#include "TADOConnection.h"
#include "TableImpl.h"

namespace {

constexpr std::size_t kSearchCacheSize = 4;

bool sameName(const std::string& a, const std::string& b) { return filter::foldCase(a) == filter::foldCase(b); }

}  // namespace

// --- Impl helpers ------------------------------------------------------------

void TADOTable::Impl::fail(const std::string& message) const { throw componentError(self.name_, message); }

void TADOTable::Impl::checkActive() const {
    if (!active) fail("Cannot perform this operation on a closed dataset");
}

void TADOTable::Impl::notify(DataEvent event, int row) {
    const auto copy = sources;
    for (TDataSource* source : copy) source->notify(event, row);
}

void TADOTable::Impl::setState(TDataSetState next) {
    if (state == next) return;
    state = next;
    notify(DataEvent::StateChanged, current);
}

void TADOTable::Impl::moveCurrent(int index) {
    const int count = static_cast<int>(visible.size());
    const int next = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    if (next == current) return;
    current = next;
    notify(DataEvent::CurrentMoved, current);
}

void TADOTable::Impl::clearPending() {
    pending.assign(fieldNames.size(), std::nullopt);
    assigned.assign(fieldNames.size(), 0);
}

void TADOTable::Impl::settle() {
    checkActive();
    if (state != TDataSetState::Edit && state != TDataSetState::Insert) return;
    if (std::find(assigned.begin(), assigned.end(), 1) != assigned.end()) postEdit();
    else self.Cancel();
}

std::int64_t TADOTable::Impl::rowId(std::int32_t row) const {
    if (keyField < 0) return rowIds[static_cast<std::size_t>(row)];
    const std::string_view text = snapshot.text(row, keyField);
    std::int64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

const std::string& TADOTable::Impl::path() const { return self.connection_->FilePath(); }

std::vector<std::int32_t> TADOTable::Impl::search(const filter::Expression::ContainsAny& shape) {
    for (auto it = searches.begin(); it != searches.end(); ++it) {
        if (it->needle == shape.foldedNeedle && it->fields == shape.fields) {
            searches.splice(searches.begin(), searches, it);
            return it->rows;
        }
    }
    // A longer needle holding an earlier one can only match a subset of its rows.
    const CachedSearch* base = nullptr;
    for (const auto& entry : searches) {
        if (entry.fields == shape.fields && shape.foldedNeedle.find(entry.needle) != std::string::npos &&
            (!base || entry.rows.size() < base->rows.size()))
            base = &entry;
    }
    std::vector<std::int32_t> rows =
        base && base->rows.size() < static_cast<std::size_t>(snapshot.rowCount()) / 4
            ? scan::containsAmong(snapshot, shape.foldedNeedle, shape.fields, base->rows)
            : scan::containsAll(snapshot, shape.foldedNeedle, shape.fields);
    searches.push_front({shape.foldedNeedle, shape.fields, rows});
    if (searches.size() > kSearchCacheSize) searches.pop_back();
    return rows;
}

std::optional<filter::Expression> TADOTable::Impl::parseFilter(const std::string& text) const {
    if (text.empty()) return std::nullopt;
    try {
        return filter::Expression::parse(text, fieldNames);
    } catch (const EDatabaseError& e) {
        fail(e.what());
    }
}

std::vector<std::int32_t> TADOTable::Impl::rowsFor(const filter::Expression* expression) {
    std::vector<std::int32_t> rows;
    if (!expression && loading) {
        // Every row, known by count before all are in.
        rows.resize(static_cast<std::size_t>(loadingRows));
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    requireLoaded();
    if (!expression) {
        rows.reserve(static_cast<std::size_t>(snapshot.rowCount()));
        for (std::int32_t row = 0; row < snapshot.rowCount(); ++row) {
            if (snapshot.live(row)) rows.push_back(row);
        }
        return rows;
    }
    if (const auto* shape = expression->containsAny()) return search(*shape);
    const auto count = static_cast<std::size_t>(snapshot.fieldCount());
    std::vector<std::string_view> values(count);
    std::vector<bool> nulls(count);
    for (std::int32_t row = 0; row < snapshot.rowCount(); ++row) {
        if (!snapshot.live(row)) continue;
        for (std::size_t f = 0; f < count; ++f) {
            values[f] = snapshot.text(row, static_cast<int>(f));
            nulls[f] = snapshot.isNull(row, static_cast<int>(f));
        }
        if (expression->matches(values, nulls)) rows.push_back(row);
    }
    return rows;
}

void TADOTable::Impl::resetView(std::vector<std::int32_t> rows) {
    visible = std::move(rows);
    current = visible.empty() ? -1 : 0;
    bof = true;
    eof = visible.empty();
    notify(DataEvent::Reset, -1);
    notify(DataEvent::CurrentMoved, current);
}

// --- TADOTable ---------------------------------------------------------------

TADOTable::TADOTable(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>(*this)) {}

TADOTable::~TADOTable() {
    const auto sources = impl_->sources;
    for (TDataSource* source : sources) source->setDataSet(nullptr);
}

void TADOTable::setRequiredFields(std::vector<std::string> names) { impl_->requiredFields = std::move(names); }

void TADOTable::Open() {
    Impl& d = *impl_;
    if (d.active) return;
    if (!connection_) d.fail("Missing Connection or ConnectionString");
    if (!connection_->Connected()) connection_->Open();
    d.load();
    std::optional<filter::Expression> expression;
    if (d.filtered) {
        try {
            expression = d.parseFilter(d.filterText);
        } catch (const EDatabaseError&) {
            d.loading.reset();
            d.snapshot = Snapshot();
            throw;
        }
    }
    d.active = true;
    d.clearPending();
    d.state = TDataSetState::Browse;
    d.resetView(d.rowsFor(expression ? &*expression : nullptr));
    d.notify(DataEvent::StateChanged, d.current);
}

void TADOTable::Close() {
    Impl& d = *impl_;
    if (!d.active) return;
    d.active = false;
    d.state = TDataSetState::Inactive;
    d.loading.reset();
    d.loadError.clear();
    d.snapshot = Snapshot();
    d.rowIds.clear();
    d.searches.clear();
    d.clearPending();
    d.resetView({});
    d.notify(DataEvent::StateChanged, -1);
}

bool TADOTable::Active() const { return impl_->active; }
TDataSetState TADOTable::State() const { return impl_->state; }

void TADOTable::setFiltered(bool on) {
    Impl& d = *impl_;
    if (d.filtered == on) return;
    if (!d.active) {
        d.filtered = on;
        return;
    }
    const auto expression = on ? d.parseFilter(d.filterText) : std::nullopt;
    d.settle();
    d.filtered = on;
    d.resetView(d.rowsFor(expression ? &*expression : nullptr));
}

bool TADOTable::Filtered() const { return impl_->filtered; }

void TADOTable::setFilter(const std::string& text) {
    Impl& d = *impl_;
    if (text == d.filterText) return;
    if (!d.active) {
        d.filterText = text;
        return;
    }
    const auto expression = d.parseFilter(text);
    d.settle();
    if (!d.filtered) {
        d.filterText = text;
        return;
    }
    std::vector<std::int32_t> rows = d.rowsFor(expression ? &*expression : nullptr);
    d.filterText = text;
    d.resetView(std::move(rows));
}

const std::string& TADOTable::Filter() const { return impl_->filterText; }

int TADOTable::RecordCount() const {
    impl_->checkActive();
    return static_cast<int>(impl_->visible.size());
}

int TADOTable::CurrentIndex() const { return impl_->active ? impl_->current : -1; }

void TADOTable::MoveTo(int visibleIndex) {
    Impl& d = *impl_;
    d.settle();
    d.bof = d.eof = d.visible.empty();
    d.moveCurrent(visibleIndex);
}

void TADOTable::First() {
    Impl& d = *impl_;
    d.settle();
    d.moveCurrent(0);
    d.bof = true;
    d.eof = d.visible.empty();
}

void TADOTable::Last() {
    Impl& d = *impl_;
    d.settle();
    d.moveCurrent(static_cast<int>(d.visible.size()) - 1);
    d.eof = true;
    d.bof = d.visible.empty();
}

void TADOTable::Next() {
    Impl& d = *impl_;
    d.settle();
    if (d.current + 1 >= static_cast<int>(d.visible.size())) {
        d.eof = true;
        return;
    }
    d.bof = d.eof = false;
    d.moveCurrent(d.current + 1);
}

void TADOTable::Prior() {
    Impl& d = *impl_;
    d.settle();
    if (d.current <= 0) {
        d.bof = true;
        return;
    }
    d.bof = d.eof = false;
    d.moveCurrent(d.current - 1);
}

bool TADOTable::Eof() const { return !impl_->active || impl_->eof; }
bool TADOTable::Bof() const { return !impl_->active || impl_->bof; }

int TADOTable::FieldCount() const { return impl_->active ? static_cast<int>(impl_->fieldNames.size()) : 0; }

TField& TADOTable::FieldByName(const std::string& name) {
    Impl& d = *impl_;
    if (d.active) {
        for (auto& field : d.fields) {
            if (field->FieldName() == name) return *field;
        }
        for (auto& field : d.fields) {
            if (sameName(field->FieldName(), name)) return *field;
        }
    }
    d.fail("Field '" + name + "' not found");
}

TField& TADOTable::Fields(int index) {
    Impl& d = *impl_;
    if (!d.active || index < 0 || index >= static_cast<int>(d.fields.size()))
        d.fail("Field index " + std::to_string(index) + " out of range");
    return *d.fields[static_cast<std::size_t>(index)];
}

// Views ask from inside painting: a row that cannot be read shows empty
// instead of throwing there; the next operation reports why.
std::string_view TADOTable::CellText(int visibleIndex, int fieldIndex) const {
    Impl& d = *impl_;
    if (!d.active || visibleIndex < 0 || visibleIndex >= static_cast<int>(d.visible.size()) || fieldIndex < 0 ||
        fieldIndex >= d.snapshot.fieldCount())
        return {};
    const std::int32_t row = d.visible[static_cast<std::size_t>(visibleIndex)];
    return d.rowReady(row) ? d.snapshot.text(row, fieldIndex) : std::string_view();
}

bool TADOTable::CellIsNull(int visibleIndex, int fieldIndex) const {
    Impl& d = *impl_;
    if (!d.active || visibleIndex < 0 || visibleIndex >= static_cast<int>(d.visible.size()) || fieldIndex < 0 ||
        fieldIndex >= d.snapshot.fieldCount())
        return true;
    const std::int32_t row = d.visible[static_cast<std::size_t>(visibleIndex)];
    return !d.rowReady(row) || d.snapshot.isNull(row, fieldIndex);
}

void TADOTable::InsertRecord(const std::vector<std::optional<std::string>>& values) {
    Impl& d = *impl_;
    d.settle();
    if (values.size() > d.fieldNames.size())
        d.fail("InsertRecord got " + std::to_string(values.size()) + " values for " +
               std::to_string(d.fieldNames.size()) + " fields");
    d.insertRow(values);
}

void TADOTable::Edit() {
    Impl& d = *impl_;
    d.checkActive();
    if (d.state == TDataSetState::Edit) return;
    if (d.visible.empty()) d.fail("Cannot perform this operation on an empty dataset");
    d.clearPending();
    d.setState(TDataSetState::Edit);
}

void TADOTable::Post() {
    Impl& d = *impl_;
    d.checkActive();
    d.settle();
}

void TADOTable::Cancel() {
    Impl& d = *impl_;
    if (d.state != TDataSetState::Edit && d.state != TDataSetState::Insert) return;
    d.clearPending();
    d.setState(TDataSetState::Browse);
}

void TADOTable::Delete() {
    Impl& d = *impl_;
    d.settle();
    if (d.visible.empty()) d.fail("Cannot perform this operation on an empty dataset");
    d.deleteCurrent();
}

void TADOTable::attach(TDataSource* source) {
    auto& s = impl_->sources;
    if (std::find(s.begin(), s.end(), source) == s.end()) s.push_back(source);
}

void TADOTable::detach(TDataSource* source) {
    auto& s = impl_->sources;
    s.erase(std::remove(s.begin(), s.end(), source), s.end());
}
