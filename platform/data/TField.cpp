/*
 * Reads and writes go through the table's view by field index, so a field stores no value itself
 * and follows the cursor and the edit buffer.
 */
#include "TField.h"

#include <charconv>

#include "DataError.h"
#include "TADOTable.h"

TField::TField(TADOTable& table, int index, std::string name, TFieldType type)
    : table_(table), index_(index), name_(std::move(name)), type_(type) {}

std::string TField::AsString() const { return std::string(table_.view_.fieldValue(index_).value_or("")); }

std::int64_t TField::AsInteger() const {
    const std::string_view text = table_.view_.fieldValue(index_).value_or("");
    if (text.empty()) return 0;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits 64 bits: "12" gives 12, while "12a" stops at the a
    // and throws.
    if (ec != std::errc() || end != text.data() + text.size())
        throw componentError(table_.Name(),
                             "'" + std::string(text) + "' is not a valid integer value for field '" + name_ + "'");
    return value;
}

bool TField::IsNull() const { return !table_.view_.fieldValue(index_).has_value(); }

void TField::setAsString(const std::string& value) { table_.view_.setFieldValue(index_, value); }
