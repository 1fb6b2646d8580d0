#include "SqliteFile.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "Query.h"

int openDatabase(const std::string& path, int flags, sqlite3*& db, SqliteLockWait* lockWait) {
    int rc = sqlite3_open_v2(path.c_str(), &db, flags & ~SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return rc;
    if (lockWait) lockWait->install(db);
    const sqlite::Query schema(db, "SELECT count(*) FROM sqlite_schema");
    if (!schema.get()) return sqlite3_errcode(db);
    rc = sqlite3_step(schema.get());
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

FileId fileIdOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool pathMovedOn(sqlite3* db, const FileId& opened) {
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0) return true;
    const char* path = sqlite3_db_filename(db, "main");
    return path && fileIdOf(path) != opened;
}

SqliteFile::SqliteFile(std::string path, int flags, int busyTimeoutMs, std::shared_ptr<WaitService> waits)
    : path_(std::move(path)),
      flags_(flags),
      waits_(std::move(waits)),
      lockWait_(path_, busyTimeoutMs, waits_.get()),
      longStep_(path_, lockWait_, *waits_) {}

SqliteFile::~SqliteFile() { sqlite3_close_v2(db_); }

int SqliteFile::open() {
    const int rc = openDatabase(path_, flags_, db_, &lockWait_);
    if (rc == SQLITE_OK) longStep_.install(db_);
    opened_ = fileIdOf(path_);
    return rc;
}

bool SqliteFile::reopen() {
    sqlite3* fresh = nullptr;
    if (openDatabase(path_, flags_, fresh, &lockWait_) != SQLITE_OK) {
        sqlite3_close_v2(fresh);
        return false;
    }
    longStep_.install(fresh);
    sqlite3_close_v2(db_);
    db_ = fresh;
    opened_ = fileIdOf(path_);
    return true;
}
