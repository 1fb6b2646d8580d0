/*
 * Compares a table with hashed fingerprints of its rows and reports the differences through the
 * plan's callbacks. beforeReading() opens the connection and records the starting version, then
 * start() hands the plan to a thread that loops in run() and calls pass() for each comparison. The
 * first pass only fills the fingerprints, or hands over the whole table if the version has moved
 * since. mutex_ guards just the two request flags; version_ and the fingerprints belong to the
 * thread once it runs, and the callbacks are called on it without the lock held.
 */
#include "SqliteWatch.h"

#include <sqlite3.h>

#include <charconv>
#include <string_view>

namespace {

// A busy file is asked again at the next poll rather than waited for.
constexpr int kBusyTimeoutMs = 100;

// Depends on order, so two fields that swap their values give a different row hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

std::string_view columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

// The row's fields as the snapshot holds them: the key written as digits.
RowValues rowValues(sqlite3_stmt* stmt, const RowLayout& layout) {
    // Without a key field the SELECT puts the row id in column 0 and the fields start at column 1;
    // with one, field f is column f.
    const int offset = layout.keyField < 0 ? 1 : 0;
    RowValues values;
    values.reserve(static_cast<std::size_t>(layout.fieldCount));
    for (int f = 0; f < layout.fieldCount; ++f) {
        const int column = f + offset;
        if (f == layout.keyField) {
            // The longest 64-bit value, the negative minimum, takes 20 characters, so to_chars
            // cannot run out of room.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, column)).ptr;
            values.emplace_back(std::string(digits, end));
        } else if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
            values.emplace_back(std::nullopt);
        } else {
            values.emplace_back(std::string(columnText(stmt, column)));
        }
    }
    return values;
}

std::uint64_t rowHash(sqlite3_stmt* stmt, const RowLayout& layout) {
    const int offset = layout.keyField < 0 ? 1 : 0;
    std::uint64_t h = 0;
    for (int f = 0; f < layout.fieldCount; ++f) {
        const int column = f + offset;
        if (f == layout.keyField) continue;  // the ID is compared as such
        // NULL gets its own mark because columnText gives an empty text for it, and a change
        // between NULL and empty text has to show.
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
            h = mix(h, 0x6e756c6cULL);
        else
            h = mix(h, std::hash<std::string_view>{}(columnText(stmt, column)) + 1);
    }
    return h;
}

class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        // A plain BEGIN takes no lock yet; the read state is fixed by the first statement that
        // reads.
        ok_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        // Autocommit is off only while a transaction is open, so nothing is committed when BEGIN
        // failed or SQLite has already rolled back.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return ok_; }

private:
    sqlite3* db_;
    bool ok_ = false;
};

class Query {
public:
    Query(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::unique_ptr<SqliteWatch> SqliteWatch::beforeReading(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Only the table's upper pages are worth keeping between passes.
    sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    std::unique_ptr<SqliteWatch> watch(new SqliteWatch(db));
    if (!watch->version(watch->version_)) return nullptr;
    return watch;
}

SqliteWatch::~SqliteWatch() {
    {
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, since the thread uses this connection until it ends.
    sqlite3_close_v2(db_);
}

void SqliteWatch::start(Plan plan) {
    if (started()) return;
    // Stored before the thread exists, so the thread can read the plan without a lock.
    plan_ = std::move(plan);
    thread_ = std::thread([this] { run(); });
}

void SqliteWatch::passNow() {
    {
        const std::lock_guard lock(mutex_);
        passNow_ = true;
    }
    wake_.notify_all();
}

bool SqliteWatch::version(std::int64_t& out) const {
    // The value changes when another connection commits, which includes other connections of this
    // same program.
    Query q(db_, "PRAGMA data_version");
    if (!q.get() || sqlite3_step(q.get()) != SQLITE_ROW) return false;
    out = sqlite3_column_int64(q.get(), 0);
    return true;
}

void SqliteWatch::run() {
    bool first = true;
    for (;;) {
        bool now = false;
        if (!first) {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return stop_ || passNow_; });
            if (stop_) return;
            now = passNow_;
            passNow_ = false;
        }
        std::int64_t v = 0;
        // A requested pass skips the version test; otherwise an unreadable or unchanged version
        // means waiting for the next poll.
        if (!first && !now && (!version(v) || v == version_)) continue;
        if (pass(first)) first = false;
    }
}

bool SqliteWatch::pass(bool first) {
    // Taken before the read begins, so the stamp is never later than the state of the rows it goes
    // with.
    const std::uint64_t readAt = plan_.clock();
    // Declared before the query, so the statement is finalized before the destructor commits.
    const Transaction transaction(db_);
    Query select(db_, plan_.sql);
    if (!transaction.ok() || !select.get()) return false;
    // This first step starts the read transaction, which is why the version is asked for only
    // after it.
    int rc = sqlite3_step(select.get());
    // The version read inside the transaction is that of the rows it reads.
    std::int64_t v = 0;
    if ((rc != SQLITE_ROW && rc != SQLITE_DONE) || !version(v)) return false;
    const int idColumn = plan_.layout.keyField < 0 ? 0 : plan_.layout.keyField;
    std::vector<Fingerprint> now;
    now.reserve(fingerprints_.size() + 16);
    std::vector<RowChange> changes;
    auto old = fingerprints_.cbegin();
    const auto oldEnd = fingerprints_.cend();
    // Merges two lists in ascending id order, so the SELECT must keep that order. With old ids 1,
    // 2, 4 and rows 1, 3, 4, reaching 3 reports 2 as deleted and 3 as added; 1 and 4 are reported
    // only if their hash differs.
    for (; rc == SQLITE_ROW; rc = sqlite3_step(select.get())) {
        const Fingerprint print{sqlite3_column_int64(select.get(), idColumn), rowHash(select.get(), plan_.layout)};
        now.push_back(print);
        if (first) continue;
        for (; old != oldEnd && old->id < print.id; ++old) changes.push_back({old->id, std::nullopt, readAt});
        const bool same = old != oldEnd && old->id == print.id && old->hash == print.hash;
        if (old != oldEnd && old->id == print.id) ++old;
        if (!same) changes.push_back({print.id, rowValues(select.get(), plan_.layout), readAt});
    }
    if (rc != SQLITE_DONE) {
        // A damaged page: not read again until someone commits.
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) version_ = v;
        return false;
    }
    // Old ids beyond the last row read have no counterpart left, so they are deletions; an emptied
    // table reports all of them here.
    for (; old != oldEnd; ++old) changes.push_back({old->id, std::nullopt, readAt});
    if (first && v != version_) {
        // Someone committed while the snapshot was read: it is compared as a whole, once.
        Query again(db_, plan_.sql);
        Snapshot rows(plan_.layout.fieldCount);
        std::vector<std::int64_t> rowIds;
        // Still inside the same transaction, so these rows are the ones just fingerprinted.
        if (!again.get() || readRows(again.get(), plan_.layout, rows, rowIds) != SQLITE_DONE) return false;
        plan_.wholeTable(std::move(rows), std::move(rowIds), readAt);
    }
    // Replaced only after a complete read: a pass that failed earlier leaves the old fingerprints,
    // and the next one still finds every difference against them.
    fingerprints_ = std::move(now);
    version_ = v;
    if (!first && !changes.empty()) plan_.changed(std::move(changes));
    return true;
}
