#include "SqliteEngine.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "DataError.h"
#include "EngineFactory.h"
#include "Sqlite.h"
#include "SqliteGateway.h"
#include "SqliteLockWait.h"
#include "SqliteLongStep.h"

namespace fs = std::filesystem;

namespace {

std::int64_t pragmaInt(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// Reads the schema, which fails for a file that is not a database.
int readSchema(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

// A file cut short still opens; its header tells how long it should be.
bool truncated(sqlite3* db, const std::string& path) {
    std::error_code ec;
    if (fs::exists(path + "-wal", ec)) return false;  // newer pages may live in the log
    const std::int64_t pages = pragmaInt(db, "PRAGMA page_count");
    const std::int64_t pageSize = pragmaInt(db, "PRAGMA page_size");
    const auto size = fs::file_size(path, ec);
    if (ec || pages < 0 || pageSize <= 0) return false;
    return static_cast<std::int64_t>(size) < pages * pageSize;
}

// A connection and its waits, closed together.
struct OpenFile {
    OpenFile(const std::string& path, int busyTimeoutMs, std::shared_ptr<WaitService> service)
        : waits(std::move(service)), lockWait(path, busyTimeoutMs, waits.get()), longStep(path, lockWait, *waits) {}
    ~OpenFile() { sqlite3_close_v2(db); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    sqlite3* db = nullptr;
    std::shared_ptr<WaitService> waits;
    SqliteLockWait lockWait;
    SqliteLongStep longStep;
};

}  // namespace

std::unique_ptr<StorageEngine> openSqliteEngine(const EngineOpenRequest& request) {
    auto file = std::make_shared<OpenFile>(request.path, request.busyTimeoutMs, request.waits);
    const LockWaitScope waiting(file->lockWait);
    // Never SQLITE_OPEN_CREATE: a missing file must stay missing.
    const int flags = (request.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(request.path.c_str(), &file->db, flags, nullptr);
    if (rc == SQLITE_OK) {
        file->lockWait.install(file->db);
        file->longStep.install(file->db);
        rc = readSchema(file->db);
    }
    if (rc == SQLITE_OK && truncated(file->db, request.path)) rc = SQLITE_CORRUPT;
    if (rc != SQLITE_OK) throw componentError(request.component, sqlite::describeFailure(file->db, rc, request.path));
    std::shared_ptr<sqlite3> db(file, file->db);
    return std::make_unique<SqliteEngine>(std::move(db), file->lockWait, request.path, request.component,
                                          request.busyTimeoutMs);
}

SqliteEngine::SqliteEngine(std::shared_ptr<sqlite3> db, SqliteLockWait& lockWait, std::string path,
                           std::string component, int busyTimeoutMs)
    : db_(std::move(db)),
      lockWait_(lockWait),
      path_(std::move(path)),
      component_(std::move(component)),
      busyTimeoutMs_(busyTimeoutMs) {}

bool SqliteEngine::readOnly() const { return sqlite3_db_readonly(db_.get(), "main") == 1; }

void SqliteEngine::setBusyTimeoutMs(int ms) {
    busyTimeoutMs_ = ms;
    lockWait_.setTimeoutMs(ms);
}

std::unique_ptr<StorageGateway> SqliteEngine::openTable(const TableRequest& request) {
    return std::make_unique<SqliteGateway>(db_, lockWait_, path_, busyTimeoutMs_, request);
}

EngineEntry sqliteEngine() {
    return {{"", "microsoft.jet.oledb.4.0", "microsoft.ace.oledb.12.0"}, true, nullptr, &openSqliteEngine};
}
