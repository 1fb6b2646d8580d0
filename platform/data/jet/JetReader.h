#pragma once
// Reads one table of a Jet 3/4 file through libmdb into a snapshot, each
// page's rows only after JetCheck has found them sound. Never writes to the
// file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Snapshot.h"

namespace jet {

struct TableData {
    std::vector<std::string> fieldNames;
    std::vector<bool> integerFields;
    int keyField = -1;                 // an integer field named ID, or -1
    std::vector<std::int64_t> rowIds;  // only when keyField < 0: 1, 2, ... in file order
    Snapshot snapshot;
};

// A table read in steps: the constructor finds the table, its fields and how
// many rows it has; read() then goes on where the last step ended, so the
// steps may run on another thread than the first (never two at once).
// Throws EDatabaseError with a message for the user: a damaged or unreadable
// file, a missing table (named as in requiredFields' message style) or a
// missing required field.
class TableReader {
public:
    TableReader(const std::string& path, const std::string& table, const std::vector<std::string>& requiredFields);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    std::size_t rowCount() const;
    // The fields, and the rows read so far.
    const TableData& data() const;
    // Reads up to `rows` more rows; false once every row is in.
    bool read(std::size_t rows);
    TableData take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

TableData readTable(const std::string& path, const std::string& table, const std::vector<std::string>& requiredFields);

}  // namespace jet
