#pragma once
// A table's change log: a small table beside it ("<table>_changes") where
// triggers note the ID of every row any program inserts, updates or
// deletes, under a growing sequence number. Whoever follows the table reads
// the IDs after the last sequence it saw instead of every row. The triggers
// keep the log to its last kKeptChanges entries or so; a reader that finds
// entries gone since its last sequence reads the whole table once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace changelog {

constexpr std::int64_t kKeptChanges = 10000;

std::string logTableOf(const std::string& table);

// Adds the log and its triggers to the file if they are missing, in one
// transaction on a connection of its own; key is the column that holds the
// row ID. made, when given, is called inside that transaction with its
// connection. Without waiting long for another program's lock: false when
// it could not (the table is then followed by whole passes).
bool install(const std::string& path, const std::string& table, const std::string& key,
             const std::function<void(sqlite3*)>& made = {});

// Whether the file holds the log and every one of its triggers.
bool present(sqlite3* db, const std::string& table);

// The sequence of the latest entry ever made (0 before the first); nullopt
// when it cannot be read.
std::optional<std::int64_t> lastSequence(sqlite3* db, const std::string& table);

// The IDs noted after sequence `after` up to `upTo`, ascending and each
// once; nullopt when some of those entries are gone (pruned, or the log
// was emptied) or cannot be read.
std::optional<std::vector<std::int64_t>> changedIds(sqlite3* db, const std::string& table, std::int64_t after,
                                                    std::int64_t upTo);

// A batch of more inserts than the log keeps, which sends every follower to
// the whole table anyway: inside the caller's write transaction the insert
// trigger is dropped for it, and finish() makes it again after a gap in the
// sequence that says so. A transaction rolled back takes both back. Does
// nothing for a smaller batch, a table without the log or an empty key.
class ManyInserts {
public:
    ManyInserts(sqlite3* db, const std::string& table, const std::string& key, std::size_t rows);
    ManyInserts(const ManyInserts&) = delete;
    ManyInserts& operator=(const ManyInserts&) = delete;
    void finish();

private:
    sqlite3* db_;
    std::string table_;
    std::string key_;
    bool dropped_ = false;
};

}  // namespace changelog
