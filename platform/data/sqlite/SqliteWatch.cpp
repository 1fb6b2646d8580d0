#include "SqliteWatch.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "ChangeLog.h"
#include "Query.h"
#include "SqliteFile.h"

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

// A row's fingerprint is never kGone.
std::uint64_t fingerprint(sqlite3_stmt* stmt, const RowLayout& layout) {
    const std::uint64_t h = rowHash(stmt, layout);
    return h == 0 ? 1 : h;
}

bool pragmaValue(sqlite3* db, const char* sql, std::int64_t& out) {
    const sqlite::Query q(db, sql);
    if (!q.get() || sqlite3_step(q.get()) != SQLITE_ROW) return false;
    out = sqlite3_column_int64(q.get(), 0);
    return true;
}

sqlite3* openReading(const std::string& path) {
    sqlite3* db = nullptr;
    if (openDatabase(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, db) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Only the table's upper pages are worth keeping between passes.
    sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    return db;
}

constexpr std::uint64_t kGone = 0;

}  // namespace

std::unique_ptr<SqliteWatch> SqliteWatch::beforeReading(const std::string& path, const std::string& logTable) {
    sqlite3* db = openReading(path);
    if (!db) return nullptr;
    std::unique_ptr<SqliteWatch> watch(new SqliteWatch(db, logTable));
    watch->opened_ = fileIdOf(path);
    const sqlite::ReadTransaction transaction(db);
    if (!transaction.ok() || !watch->lookAtLog(db)) return nullptr;
    if (!watch->version(watch->snapshotVersion_)) return nullptr;
    watch->version_ = watch->snapshotVersion_;
    return watch;
}

void SqliteWatch::logMade(sqlite3* writer) {
    std::int64_t now = 0;
    if (started() || logTable_.empty() || !version(now) || now != snapshotVersion_) return;
    lookAtLog(writer);
}

bool SqliteWatch::lookAtLog(sqlite3* db) {
    if (!pragmaValue(db, "PRAGMA schema_version", schemaVersion_)) return false;
    logged_ = !logTable_.empty() && changelog::present(db, logTable_);
    logSeq_ = logged_ ? changelog::lastSequence(db, logTable_) : std::nullopt;
    return true;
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

bool SqliteWatch::version(std::int64_t& out) const { return pragmaValue(db_, "PRAGMA data_version", out); }

bool SqliteWatch::wait(bool& now) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return stop_ || passNow_; });
    now = passNow_;
    passNow_ = false;
    return !stop_;
}

void SqliteWatch::run() {
    Pass kind = Pass::First;
    for (bool begun = false;; begun = true) {
        bool now = false;
        if (begun && !wait(now)) return;
        if (pathMovedOn(db_, opened_)) {
            if (!reopen()) continue;
            kind = Pass::Replaced;
        }
        std::int64_t v = 0;
        if (kind == Pass::Changes && !now && (!version(v) || v == version_)) continue;
        if (pass(kind)) kind = Pass::Changes;
    }
}

bool SqliteWatch::reopen() {
    sqlite3* fresh = openReading(plan_.path);
    if (!fresh) return false;
    sqlite3_close_v2(db_);
    db_ = fresh;
    opened_ = fileIdOf(plan_.path);
    schemaVersion_ = -1;
    logged_ = false;
    logSeq_.reset();
    return true;
}

bool SqliteWatch::pass(Pass kind) {
    const std::uint64_t readAt = plan_.clock();
    const sqlite::ReadTransaction transaction(db_);
    std::int64_t schema = 0;
    if (!transaction.ok() || !pragmaValue(db_, "PRAGMA schema_version", schema)) return false;
    if (schema != schemaVersion_) {
        // Also after a restore through SQLite's backup, which moves the
        // schema version on: the log may tell another file's history.
        logged_ = !logTable_.empty() && changelog::present(db_, logTable_);
        schemaVersion_ = schema;
        logSeq_.reset();
    }
    const std::optional<std::int64_t> last = logged_ ? changelog::lastSequence(db_, logTable_) : std::nullopt;
    rowsRead_ = 0;
    std::vector<RowChange> changes;
    if (kind == Pass::Changes && logSeq_ && last) {
        const LogRead read = logPass(readAt, *last, true, changes);
        if (read == LogRead::Failed) return false;
        if (read == LogRead::Done) return handOver(std::move(changes));
    }
    if (!wholePass(kind == Pass::Changes, readAt, changes)) return false;
    // What others committed since the snapshot was read is in the log, if it goes back that far.
    if (kind == Pass::First && logSeq_ && last && logPass(readAt, *last, false, changes) == LogRead::Done)
        return handOver(std::move(changes));
    logSeq_ = last;
    if (kind == Pass::Replaced || (kind == Pass::First && version_ != snapshotVersion_)) return handOverWhole(readAt);
    return handOver(std::move(changes));
}

bool SqliteWatch::handOver(std::vector<RowChange> changes) {
    if (!changes.empty()) plan_.changed(std::move(changes));
    if (plan_.passed) plan_.passed(rowsRead_);
    return true;
}

bool SqliteWatch::handOverWhole(std::uint64_t readAt) {
    const sqlite::Query select(db_, plan_.sql);
    Snapshot rows(plan_.layout.fieldCount);
    std::vector<std::int64_t> rowIds;
    if (!select.get() || readRows(select.get(), plan_.layout, rows, rowIds) != SQLITE_DONE) return false;
    rowsRead_ += rows.rowCount();
    plan_.wholeTable(std::move(rows), std::move(rowIds), readAt);
    if (plan_.passed) plan_.passed(rowsRead_);
    return true;
}

SqliteWatch::LogRead SqliteWatch::logPass(std::uint64_t readAt, std::int64_t last, bool compare,
                                          std::vector<RowChange>& changes) {
    const auto ids = changelog::changedIds(db_, logTable_, *logSeq_, last);
    if (!ids) return LogRead::Pruned;
    std::int64_t v = 0;
    const sqlite::Query one(db_, plan_.rowSql);
    if (!version(v) || !one.get()) return LogRead::Failed;
    std::vector<Fingerprint> noted;
    for (const std::int64_t id : *ids) {
        sqlite3_reset(one.get());
        sqlite3_bind_int64(one.get(), 1, id);
        const int rc = sqlite3_step(one.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return LogRead::Failed;
        const std::uint64_t now = rc == SQLITE_ROW ? fingerprint(one.get(), plan_.layout) : kGone;
        if (!compare || now != known(id)) {
            std::optional<RowValues> values;
            if (rc == SQLITE_ROW) values = rowValues(one.get(), plan_.layout);
            changes.push_back({id, std::move(values), readAt});
        }
        noted.push_back({id, now});
    }
    // Only once every row is read: a pass given up leaves them as they were.
    for (const Fingerprint& print : noted) note(print.id, print.hash);
    version_ = v;
    logSeq_ = last;
    rowsRead_ += static_cast<std::int64_t>(ids->size());
    return LogRead::Done;
}

std::vector<SqliteWatch::Fingerprint>::iterator SqliteWatch::find(std::int64_t id) {
    return std::lower_bound(fingerprints_.begin(), fingerprints_.end(), id,
                            [](const Fingerprint& f, std::int64_t i) { return f.id < i; });
}

std::uint64_t SqliteWatch::known(std::int64_t id) {
    const auto at = find(id);
    return at != fingerprints_.end() && at->id == id ? at->hash : kGone;
}

void SqliteWatch::note(std::int64_t id, std::uint64_t hash) {
    const auto at = find(id);
    if (at != fingerprints_.end() && at->id == id)
        at->hash = hash;
    else if (hash != kGone)
        fingerprints_.insert(at, {id, hash});  // a new ID is nearly always the last
}

bool SqliteWatch::wholePass(bool compare, std::uint64_t readAt, std::vector<RowChange>& changes) {
    const sqlite::Query select(db_, plan_.sql);
    if (!select.get()) return false;
    int rc = sqlite3_step(select.get());
    // The version read after the first row is that of the rows read.
    std::int64_t v = 0;
    if ((rc != SQLITE_ROW && rc != SQLITE_DONE) || !version(v)) return false;
    const int idColumn = plan_.layout.keyField < 0 ? 0 : plan_.layout.keyField;
    std::vector<Fingerprint> now;
    now.reserve(fingerprints_.size() + 16);
    auto old = fingerprints_.cbegin();
    const auto oldEnd = fingerprints_.cend();
    const auto goneBefore = [&](std::int64_t id) {
        for (; old != oldEnd && old->id < id; ++old)
            if (old->hash != kGone) changes.push_back({old->id, std::nullopt, readAt});
    };
    for (; rc == SQLITE_ROW; rc = sqlite3_step(select.get())) {
        const Fingerprint print{sqlite3_column_int64(select.get(), idColumn), fingerprint(select.get(), plan_.layout)};
        now.push_back(print);
        if (!compare) continue;
        goneBefore(print.id);
        const bool same = old != oldEnd && old->id == print.id && old->hash == print.hash;
        if (old != oldEnd && old->id == print.id) ++old;
        if (!same) changes.push_back({print.id, rowValues(select.get(), plan_.layout), readAt});
    }
    if (rc != SQLITE_DONE) {
        // A damaged page: not read again until someone commits.
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) version_ = v;
        changes.clear();
        return false;
    }
    if (compare) goneBefore(INT64_MAX);
    rowsRead_ += static_cast<std::int64_t>(now.size());
    fingerprints_ = std::move(now);
    version_ = v;
    return true;
}
