#include "ChangeLog.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "Query.h"
#include "Sqlite.h"

namespace changelog {

namespace {

// Another program's lock is not waited out for long: the log only saves work.
constexpr int kInstallBusyMs = 250;
// The triggers prune once every kPruneEvery entries, so that a writer of
// many rows does not delete one entry per row.
constexpr std::int64_t kPruneEvery = 1000;

const char* const kTriggers[] = {"insert", "update", "delete", "prune"};

std::string triggerOf(const std::string& table, const char* what) { return logTableOf(table) + "_" + what; }

std::string createTrigger(const std::string& table, const char* what) {
    return "CREATE TRIGGER IF NOT EXISTS " + sqlite::quoteIdentifier(triggerOf(table, what));
}

std::string noteSql(const std::string& table) {
    return "INSERT INTO " + sqlite::quoteIdentifier(logTableOf(table)) + " (id) VALUES ";
}

std::string insertTriggerSql(const std::string& table, const std::string& key) {
    return createTrigger(table, "insert") + " AFTER INSERT ON " + sqlite::quoteIdentifier(table) + " BEGIN " +
           noteSql(table) + "(NEW." + sqlite::quoteIdentifier(key) + "); END;";
}

std::string installSql(const std::string& table, const std::string& key) {
    using sqlite::quoteIdentifier;
    const std::string log = quoteIdentifier(logTableOf(table));
    const std::string on = quoteIdentifier(table);
    const std::string k = quoteIdentifier(key);
    const std::string note = noteSql(table);
    return "CREATE TABLE IF NOT EXISTS " + log + " (seq INTEGER PRIMARY KEY AUTOINCREMENT, id INTEGER NOT NULL);" +
           insertTriggerSql(table, key) + createTrigger(table, "update") + " AFTER UPDATE ON " + on + " BEGIN " + note +
           "(OLD." + k + "); INSERT INTO " + log + " (id) SELECT NEW." + k + " WHERE NEW." + k + " IS NOT OLD." + k +
           "; END;" + createTrigger(table, "delete") + " AFTER DELETE ON " + on + " BEGIN " + note + "(OLD." + k +
           "); END;" + createTrigger(table, "prune") + " AFTER INSERT ON " + log + " WHEN NEW.seq % " +
           std::to_string(kPruneEvery) + " = 0 BEGIN DELETE FROM " + log + " WHERE seq <= NEW.seq - " +
           std::to_string(kKeptChanges) + "; END;";
}

// A table of that name made by someone else must not take the triggers'
// inserts: every writer of the table would then fail.
bool logShaped(sqlite3* db, const std::string& table) {
    sqlite::Query q(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info(?) ORDER BY cid)");
    if (!q.get()) return false;
    const std::string log = logTableOf(table);
    sqlite3_bind_text(q.get(), 1, log.c_str(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(q.get()) != SQLITE_ROW) return false;
    const auto* names = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    return names && std::string(names) == "seq,id";
}

class Connection {
public:
    explicit Connection(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// A file the user made read-only stays as it is, also for one who could write it anyway.
bool writableByMode(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return !ec && (perms & write) != fs::perms::none;
}

bool exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

std::string logTableOf(const std::string& table) { return table + "_changes"; }

bool present(sqlite3* db, const std::string& table) {
    sqlite::Query q(db,
                    "SELECT count(*) FROM sqlite_schema WHERE (type = 'table' AND name = ?1) OR (type = 'trigger' AND "
                    "name IN (?2, ?3, ?4, ?5))");
    if (!q.get()) return false;
    std::vector<std::string> names{logTableOf(table)};
    for (const char* what : kTriggers) names.push_back(triggerOf(table, what));
    for (std::size_t i = 0; i < names.size(); ++i)
        sqlite3_bind_text(q.get(), static_cast<int>(i) + 1, names[i].c_str(), static_cast<int>(names[i].size()),
                          SQLITE_TRANSIENT);
    return sqlite3_step(q.get()) == SQLITE_ROW && sqlite3_column_int(q.get(), 0) == static_cast<int>(names.size()) &&
           logShaped(db, table);
}

bool install(const std::string& path, const std::string& table, const std::string& key,
             const std::function<void(sqlite3*)>& made) {
    if (!writableByMode(path)) return false;
    const Connection connection(path);
    sqlite3* db = connection.get();
    if (!db || sqlite3_db_readonly(db, "main") != 0) return false;
    if (present(db, table)) return true;
    sqlite3_busy_timeout(db, kInstallBusyMs);
    if (!exec(db, "BEGIN IMMEDIATE")) return false;
    const bool ok = exec(db, installSql(table, key)) && present(db, table);
    if (ok && made) made(db);
    const bool stored = ok && exec(db, "COMMIT");
    if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
    return stored;
}

std::optional<std::int64_t> lastSequence(sqlite3* db, const std::string& table) {
    sqlite::Query q(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
    if (!q.get()) return std::nullopt;
    const std::string log = logTableOf(table);
    sqlite3_bind_text(q.get(), 1, log.c_str(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(q.get());
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(q.get(), 0);
}

std::optional<std::vector<std::int64_t>> changedIds(sqlite3* db, const std::string& table, std::int64_t after,
                                                    std::int64_t upTo) {
    sqlite::Query q(db, "SELECT id FROM " + sqlite::quoteIdentifier(logTableOf(table)) + " WHERE seq > ? AND seq <= ?");
    if (!q.get()) return std::nullopt;
    sqlite3_bind_int64(q.get(), 1, after);
    sqlite3_bind_int64(q.get(), 2, upTo);
    std::vector<std::int64_t> ids;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(q.get(), 0));
    // Sequence numbers come one after another: fewer entries than that span means some were pruned.
    if (rc != SQLITE_DONE || static_cast<std::int64_t>(ids.size()) != upTo - after) return std::nullopt;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

ManyInserts::ManyInserts(sqlite3* db, const std::string& table, const std::string& key, std::size_t rows)
    : db_(db), table_(table), key_(key) {
    if (key.empty() || rows <= static_cast<std::size_t>(kKeptChanges) || !present(db, table)) return;
    dropped_ = exec(db, "DROP TRIGGER " + sqlite::quoteIdentifier(triggerOf(table, "insert")));
}

// One entry far past the last: more entries seem gone than the log keeps.
void ManyInserts::finish() {
    if (!dropped_) return;
    const std::string log = logTableOf(table_);
    sqlite::Query mark(db_, "INSERT INTO " + sqlite::quoteIdentifier(log) +
                                " (seq, id) SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?), 0) + " +
                                std::to_string(kKeptChanges + 1) + ", 0");
    if (!mark.get()) return;
    sqlite3_bind_text(mark.get(), 1, log.c_str(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
    // Without the mark the log stays without its insert trigger: followers then read whole passes.
    if (sqlite3_step(mark.get()) == SQLITE_DONE) exec(db_, insertTriggerSql(table_, key_));
}

}  // namespace changelog
