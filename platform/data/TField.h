#pragma once
// One field of a table: reads and, in edit state, writes the current row.
#include <cstdint>
#include <string>
#include <string_view>

#include "FieldType.h"

class TADOTable;

class TField {
public:
    TField(TADOTable& table, int index, std::string name, TFieldType type);

    const std::string& FieldName() const { return name_; }
    int Index() const { return index_; }
    TFieldType DataType() const { return type_; }

    // Current row's value; Null and "no current row" read as "" and 0.
    std::string AsString() const;
    std::int64_t AsInteger() const;
    bool IsNull() const;

    // Only in edit or insert state; changes the pending buffer.
    void setAsString(const std::string& value);

private:
    TADOTable& table_;
    int index_;
    std::string name_;
    TFieldType type_;
};
