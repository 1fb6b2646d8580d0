#include "BackgroundLoad.h"

#include <sqlite3.h>

#include <cstdint>
#include <exception>

#include "DataError.h"
#include "Sqlite.h"

namespace {

// A prepared statement of the loader's own connection.
struct Query {
    Query(sqlite3* db, const std::string& sql, const std::string& path) {
        const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message = sqlite::describeFailure(db, rc, path);
            sqlite3_finalize(stmt);
            throw EDatabaseError(message);
        }
    }
    ~Query() { sqlite3_finalize(stmt); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    sqlite3_stmt* stmt = nullptr;
};

// No row takes fewer bytes of the file: its cell pointer, sizes, row ID and
// column types.
constexpr std::uint64_t kLeastRowBytes = 8;

// The first rows of a snapshot, copied.
BackgroundLoad::Rows firstRows(const BackgroundLoad::Rows& all, std::int32_t count) {
    BackgroundLoad::Rows out{Snapshot(all.snapshot.fieldCount()), {}};
    const std::int32_t n = std::min(count, all.snapshot.rowCount());
    for (std::int32_t row = 0; row < n; ++row) {
        out.snapshot.beginAppend();
        for (int f = 0; f < all.snapshot.fieldCount(); ++f) {
            if (all.snapshot.isNull(row, f))
                out.snapshot.addNull();
            else
                out.snapshot.addText(all.snapshot.text(row, f));
        }
        out.snapshot.endRow();
    }
    if (!all.rowIds.empty()) out.rowIds.assign(all.rowIds.begin(), all.rowIds.begin() + n);
    return out;
}

}  // namespace

BackgroundLoad::BackgroundLoad(Plan plan)
    : plan_(std::move(plan)),
      lockWait_(plan_.path, plan_.busyTimeoutMs, nullptr, &stop_),
      previewFuture_(previewPromise_.get_future()),
      thread_([this] { run(); }) {}

BackgroundLoad::~BackgroundLoad() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

BackgroundLoad::Preview BackgroundLoad::preview(const std::function<bool(int waitedMs)>& lockWaiting) {
    // Short steps: the caller's thread may show the wait and take a Cancel.
    constexpr auto kStep = std::chrono::milliseconds(20);
    while (previewFuture_.wait_for(kStep) != std::future_status::ready) {
        const int waited = lockWait_.waitedMs();
        if (lockWaiting && waited >= 0 && !lockWaiting(waited)) stop_ = true;
    }
    return previewFuture_.get();
}

bool BackgroundLoad::finish(Rows& rows, std::string& error) {
    if (thread_.joinable()) thread_.join();
    rows = std::move(rows_);
    if (error_.empty()) return true;
    error = error_;
    return false;
}

void BackgroundLoad::run() {
    sqlite3* db = nullptr;
    try {
        const int rc = sqlite3_open_v2(plan_.path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) throw EDatabaseError(sqlite::describeFailure(db, rc, plan_.path));
        lockWait_.install(db);
        // Each page is read once and its rows copied out: a small cache keeps
        // the table's upper pages without holding megabytes of leaves
        // beside the snapshot.
        sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
        read(db);
    } catch (const std::exception& e) {
        error_ = userMessage(e, "read the whole table");
        if (!rowsWhole_) rows_ = Rows();
        if (!previewSent_)
            previewPromise_.set_exception(std::current_exception());
        else if (!stop_)
            rows_.counted = countAfterFailure(db);
    }
    if (db) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    ended_ = true;
    if (plan_.ended && !stop_) plan_.ended();
}

void BackgroundLoad::read(sqlite3* db) {
    // One read transaction: the row IDs' span and every row come from one state of the file.
    if (const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throw EDatabaseError(sqlite::describeFailure(db, rc, plan_.path));
    Preview preview;
    preview.rowsAtMost = rowsAtMost(db);
    Query select(db, plan_.sql, plan_.path);
    rows_.snapshot = Snapshot(plan_.layout.fieldCount);
    rows_.snapshot.reserve(plan_.reserveBytes, plan_.reserveRows);
    int rc = readRows(select.stmt, plan_.layout, rows_.snapshot, rows_.rowIds, &stop_, plan_.firstRows);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw EDatabaseError(sqlite::describeFailure(db, rc, plan_.path));
    preview.rows = firstRows(rows_, plan_.firstRows);
    previewSent_ = true;
    previewPromise_.set_value(std::move(preview));
    if (rc == SQLITE_ROW) {
        // Memory running out inside a row leaves that row half built.
        rowsWhole_ = false;
        rc = readRows(select.stmt, plan_.layout, rows_.snapshot, rows_.rowIds, &stop_);
        rowsWhole_ = true;
    }
    if (stop_) throw EDatabaseError("The table was closed while it was being read.");
    if (rc != SQLITE_DONE) throw EDatabaseError(sqlite::describeFailure(db, rc, plan_.path));
    rows_.snapshot.trim();
}

std::int64_t BackgroundLoad::rowsAtMost(sqlite3* db) const {
    // Two subqueries: min() and max() together in one would scan the table.
    const std::string from = " FROM " + plan_.table + ")";
    Query ends(db, "SELECT (SELECT min(rowid)" + from + ", (SELECT max(rowid)" + from, plan_.path);
    const int rc = sqlite3_step(ends.stmt);
    if (rc != SQLITE_ROW) throw EDatabaseError(sqlite::describeFailure(db, rc, plan_.path));
    if (sqlite3_column_type(ends.stmt, 0) == SQLITE_NULL) return 0;
    // Unsigned: the difference of any two row IDs fits.
    const auto span = static_cast<std::uint64_t>(sqlite3_column_int64(ends.stmt, 1)) -
                      static_cast<std::uint64_t>(sqlite3_column_int64(ends.stmt, 0)) + 1;
    // IDs spread thinner than rows fit in the file would show a long empty
    // tail while loading: those tables are counted.
    if (span == 0 || span > plan_.reserveBytes / kLeastRowBytes) return count(db);
    return static_cast<std::int64_t>(span);
}

std::int64_t BackgroundLoad::count(sqlite3* db) const {
    Query count(db, "SELECT count(*) FROM " + plan_.table, plan_.path);
    const int rc = sqlite3_step(count.stmt);
    if (rc != SQLITE_ROW) throw EDatabaseError(sqlite::describeFailure(db, rc, plan_.path));
    return sqlite3_column_int64(count.stmt, 0);
}

std::int64_t BackgroundLoad::countAfterFailure(sqlite3* db) const noexcept {
    // Only in the read's transaction is the count of the state it read; some
    // failures roll it back.
    if (sqlite3_get_autocommit(db)) return -1;
    try {
        return count(db);
    } catch (...) {
        return -1;  // a damaged page count(*) reads as well, or memory
    }
}
