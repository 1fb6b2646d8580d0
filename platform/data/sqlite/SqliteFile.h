#pragma once
// The connection to a SQLite file that an engine and its tables share. A
// file renamed over the open one (a restored backup, a sync tool) leaves the
// connection on the old, unlinked file, which nobody sees any more: the
// tables ask replaced() and reopen() onto the file the path names now.
#include <cstdint>
#include <memory>
#include <string>

#include "SqliteLockWait.h"
#include "SqliteLongStep.h"

struct sqlite3;

// Opens path with flags (never creating it) and reads its schema, which
// fails for a file that is no database; the SQLite result code. db is set
// either way and is the caller's to close. lockWait, when given, is the
// connection's busy handler from the start.
int openDatabase(const std::string& path, int flags, sqlite3*& db, SqliteLockWait* lockWait = nullptr);

// Which file a path names; zeros when it names none.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
FileId fileIdOf(const std::string& path);

// Whether db's path now names another file than `opened`, the one the path
// named just after db opened it, or none. SQLite also compares the inode
// it holds open, which no rename in that moment can fool.
bool pathMovedOn(sqlite3* db, const FileId& opened);

class SqliteFile {
public:
    SqliteFile(std::string path, int flags, int busyTimeoutMs, std::shared_ptr<WaitService> waits);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // Opens the file with the lock wait and the long-step check installed;
    // the SQLite result code.
    int open();
    sqlite3* db() const { return db_; }
    const std::string& path() const { return path_; }
    SqliteLockWait& lockWait() { return lockWait_; }

    bool replaced() const { return db_ && pathMovedOn(db_, opened_); }
    // Moves the connection to the file the path names now; false, with the
    // old one kept, when that file is missing or no database. No statement
    // of the old connection may be open.
    bool reopen();

private:
    std::string path_;
    int flags_;
    std::shared_ptr<WaitService> waits_;  // the lock wait shows its waits there
    SqliteLockWait lockWait_;
    SqliteLongStep longStep_;
    sqlite3* db_ = nullptr;
    FileId opened_;
};
