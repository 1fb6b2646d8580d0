#include "TField.h"

#include <charconv>

#include "DataError.h"
#include "TableImpl.h"

TField::TField(TADOTable& table, int index, std::string name, TFieldType type)
    : table_(table), index_(index), name_(std::move(name)), type_(type) {}

namespace {

// The value an open table shows for field i of its current row: the
// pending edit when assigned, otherwise the snapshot.
std::optional<std::string_view> currentValue(TADOTable::Impl& d, int i) {
    const auto f = static_cast<std::size_t>(i);
    if (!d.active || f >= d.fieldNames.size()) return std::nullopt;
    if (f < d.assigned.size() && d.assigned[f]) {
        const auto& v = d.pending[f];
        return v ? std::optional<std::string_view>(*v) : std::nullopt;
    }
    const std::int32_t row = d.currentRow();
    if (row < 0) return std::nullopt;
    if (!d.rowReady(row)) d.requireLoaded();
    if (d.snapshot.isNull(row, i)) return std::nullopt;
    return d.snapshot.text(row, i);
}

}  // namespace

std::string TField::AsString() const { return std::string(currentValue(table_.impl(), index_).value_or("")); }

std::int64_t TField::AsInteger() const {
    const std::string_view text = currentValue(table_.impl(), index_).value_or("");
    if (text.empty()) return 0;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw componentError(table_.Name(), "'" + std::string(text) + "' is not a valid integer value for field '" +
                                                name_ + "'");
    return value;
}

bool TField::IsNull() const { return !currentValue(table_.impl(), index_).has_value(); }

void TField::setAsString(const std::string& value) {
    auto& d = table_.impl();
    if (d.state != TDataSetState::Edit && d.state != TDataSetState::Insert)
        throw componentError(table_.Name(), "Dataset not in edit or insert mode");
    const auto f = static_cast<std::size_t>(index_);
    d.pending[f] = value;
    d.assigned[f] = 1;
}
