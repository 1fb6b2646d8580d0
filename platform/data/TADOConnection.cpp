#include "TADOConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "ConnectionString.h"
#include "DataError.h"
#include "Sqlite.h"

namespace fs = std::filesystem;

namespace {

// Providers whose files this layer opens; the file itself is SQLite.
constexpr std::array<std::string_view, 2> kProviders = {"Microsoft.Jet.OLEDB.4.0",
                                                        "Microsoft.ACE.OLEDB.12.0"};

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool knownProvider(const std::string& provider) {
    return std::any_of(kProviders.begin(), kProviders.end(),
                       [&](std::string_view p) { return lower(p) == lower(provider); });
}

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

}  // namespace

TADOConnection::TADOConnection(std::string name) : name_(std::move(name)) {}

TADOConnection::~TADOConnection() { Close(); }

void TADOConnection::setConnectionString(const std::string& text) { connectionString_ = text; }

void TADOConnection::setBusyTimeoutMs(int ms) {
    busyTimeoutMs_ = std::max(0, ms);
    if (db_) sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

bool TADOConnection::ReadOnly() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

void TADOConnection::Open() {
    if (db_) return;
    ::ConnectionString settings;
    try {
        settings = ::ConnectionString::parse(connectionString_);
    } catch (const EDatabaseError& e) {
        throw componentError(name_, e.what());
    }
    if (const auto provider = settings.value("Provider"); provider && !knownProvider(*provider))
        throw componentError(name_, "Provider '" + *provider + "' is not supported; use '" +
                                        std::string(kProviders[0]) + "'.");
    const auto source = settings.value("Data Source");
    if (!source || source->empty())
        throw componentError(name_, "The connection string names no Data Source.");
    const std::string path = fs::absolute(fs::path(*source)).lexically_normal().string();

    std::error_code ec;
    if (!fs::exists(path, ec)) throw componentError(name_, "Could not find file '" + path + "'.");
    if (fs::is_directory(path, ec))
        throw componentError(name_, "'" + path + "' is a folder, not a database file.");

    const auto mode = settings.value("Mode");
    const bool readOnly = mode && lower(*mode) == "read";
    // Never SQLITE_OPEN_CREATE: a missing file must stay missing.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyTimeoutMs_);
        rc = readSchema(db);
    }
    if (rc == SQLITE_OK && truncated(db, path)) rc = SQLITE_CORRUPT;
    if (rc != SQLITE_OK) {
        const std::string message = sqlite::describeFailure(db, rc, path);
        sqlite3_close_v2(db);
        throw componentError(name_, message);
    }
    db_ = db;
    filePath_ = path;
}

void TADOConnection::Close() {
    if (!db_) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    filePath_.clear();
}
