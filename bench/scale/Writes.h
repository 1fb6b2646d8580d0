#pragma once
// Per-operation times of single-row writes through the contact table and,
// for reference, of the same statement straight through the SQLite C API.
#include <string>
#include <vector>

namespace bench {

struct WriteTimes {
    std::vector<double> insert, edit, remove;  // seconds per operation
};

struct WriteComparison {
    WriteTimes table, sqlite;
};

// `count` inserts, then edits and deletes of rows spread over the table, each
// side on its own copy of the same file. The two sides take turns op by op so
// that a busy disk weighs on both alike.
WriteComparison compareWrites(const std::string& tableFile, const std::string& sqliteFile, int count);

}  // namespace bench
