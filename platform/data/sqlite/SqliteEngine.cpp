#include "SqliteEngine.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "DataError.h"
#include "EngineFactory.h"
#include "Sqlite.h"
#include "SqliteFile.h"
#include "SqliteGateway.h"
#include "SqliteLockWait.h"
#include "SqliteLongStep.h"

namespace fs = std::filesystem;

namespace {

// Gives -1 when the statement fails or has no row, which truncated() takes as unknown.
std::int64_t pragmaInt(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// A file cut short still opens; its header tells how long it should be.
bool truncated(sqlite3* db, const std::string& path) {
    std::error_code ec;
    if (fs::exists(path + "-wal", ec)) return false;  // newer pages may live in the log
    const std::int64_t pages = pragmaInt(db, "PRAGMA page_count");
    const std::int64_t pageSize = pragmaInt(db, "PRAGMA page_size");
    const auto size = fs::file_size(path, ec);
    if (ec || pages < 0 || pageSize <= 0) return false;
    // With 100 pages of 4096 bytes the file needs 409600 bytes: one of 400000 is cut short, a
    // longer one passes.
    return static_cast<std::int64_t>(size) < pages * pageSize;
}

}  // namespace

std::unique_ptr<StorageEngine> openSqliteEngine(const EngineOpenRequest& request) {
    // Never SQLITE_OPEN_CREATE: a missing file must stay missing.
    const int flags = (request.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    auto file = std::make_shared<SqliteFile>(request.path, flags, request.busyTimeoutMs, request.waits);
    const LockWaitScope waiting(file->lockWait());
    int rc = file->open();
    if (rc == SQLITE_OK && truncated(file->db(), request.path)) rc = SQLITE_CORRUPT;
    if (rc != SQLITE_OK) throw componentError(request.component, sqlite::describeFailure(file->db(), rc, request.path));
    return std::make_unique<SqliteEngine>(std::move(file), request.component, request.busyTimeoutMs);
}

SqliteEngine::SqliteEngine(std::shared_ptr<SqliteFile> file, std::string component, int busyTimeoutMs)
    : file_(std::move(file)), component_(std::move(component)), busyTimeoutMs_(busyTimeoutMs) {}

const std::string& SqliteEngine::location() const { return file_->path(); }

bool SqliteEngine::readOnly() const { return sqlite3_db_readonly(file_->db(), "main") == 1; }

void SqliteEngine::setBusyTimeoutMs(int ms) {
    busyTimeoutMs_ = ms;
    file_->lockWait().setTimeoutMs(ms);
}

std::unique_ptr<StorageGateway> SqliteEngine::openTable(const TableRequest& request) {
    return std::make_unique<SqliteGateway>(file_, busyTimeoutMs_, request);
}

EngineEntry sqliteEngine() {
    return {{"", "microsoft.jet.oledb.4.0", "microsoft.ace.oledb.12.0"}, true, nullptr, &openSqliteEngine};
}
