#pragma once
// Reads one table of a Jet 3/4 file through libmdb into a snapshot, after
// JetCheck has found the file's structure sound. Never writes to the file.
#include <cstdint>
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

// Throws EDatabaseError with a message for the user: a damaged or
// unreadable file, a missing table (named as in requiredFields' message
// style) or a missing required field.
TableData readTable(const std::string& path, const std::string& table, const std::vector<std::string>& requiredFields);

}  // namespace jet
