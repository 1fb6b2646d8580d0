#include "Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "DataError.h"

namespace sqlite {

Statement::Statement(sqlite3* db, const std::string& sql, const std::string& component, const std::string& path)
    : component_(component), path_(path) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // A constructor that throws gets no destructor call, so the handle is released here;
        // finalizing null does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw componentError(component, describeFailure(db, rc, path));
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::checked(int rc, int index) const {
    if (rc != SQLITE_OK) throw componentError(component_, describeBindFailure(rc, index, path_));
}

// The 64-bit length: a text past 2 GB is refused by SQLite instead of being
// cut at a wrapped length.
void Statement::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller may free it right after.
    checked(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
}

void Statement::bindTextUnchanged(int index, std::string_view text) {
    checked(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8), index);
}

void Statement::bindNull(int index) { checked(sqlite3_bind_null(stmt_, index), index); }

void Statement::bindInt64(int index, std::int64_t value) { checked(sqlite3_bind_int64(stmt_, index, value), index); }

void Statement::bind(int index, const std::optional<std::string>& value) {
    // Only an absent value becomes Null; an empty string is bound as text of length 0.
    if (value)
        bindText(index, *value);
    else
        bindNull(index);
}

int Statement::step() { return sqlite3_step(stmt_); }

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out.push_back(c);
        // A quote inside the name is doubled: a"b comes out as "a""b".
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
}

namespace {

// SQLite's own tool copies what a damaged file still holds into a new one.
std::string recoverHint(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    const bool plain = std::all_of(name.begin(), name.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
    // Unquoted, a shell would split a name such as My Data.mdb into two arguments.
    if (!plain) name = "'" + name + "'";
    return "In its folder, the command sqlite3 " + name +
           " \".recover\" | sqlite3 Rescued.mdb copies what can be "
           "saved into Rescued.mdb.";
}

// SQLite calls a schema it cannot parse malformed, and a file format it does
// not know no database; both are what a newer SQLite writes.
bool writtenByNewerSqlite(sqlite3* db, int rc, const std::string& path) {
    if ((rc & 0xFF) == SQLITE_CORRUPT && db) {
        const std::string_view message = sqlite3_errmsg(db);
        return message.rfind("malformed database schema", 0) == 0 &&
               (message.find("syntax error") != std::string_view::npos ||
                message.find("unrecognized token") != std::string_view::npos);
    }
    if ((rc & 0xFF) != SQLITE_NOTADB) return false;
    // The header's read version: 1 and 2 are the formats this SQLite reads.
    char head[20] = {};
    std::ifstream(path, std::ios::binary).read(head, sizeof head);
    return std::memcmp(head, "SQLite format 3", 16) == 0 && static_cast<unsigned char>(head[19]) > 2;
}

}  // namespace

std::string describeFailure(sqlite3* db, int rc, const std::string& path) {
    if (writtenByNewerSqlite(db, rc, path))
        return "The database file '" + path + "' was written by a newer version of SQLite, with features the SQLite " +
               sqlite3_libversion() + " of this program cannot read; open it with a newer version of the program.";
    switch (rc & 0xFF) {
    case SQLITE_NOMEM: return "There is not enough memory to read the database file '" + path + "'.";
    case SQLITE_NOTADB: return "The file '" + path + "' is not a database.";
    case SQLITE_CORRUPT: return "The database file '" + path + "' is damaged. " + recoverHint(path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "The database file '" + path + "' is locked by another program.";
    case SQLITE_CANTOPEN:
        if (db && (sqlite3_system_errno(db) == EACCES || sqlite3_system_errno(db) == EPERM))
            return "Cannot open the database file '" + path + "': permission denied.";
        return "Cannot open the database file '" + path + "'.";
    case SQLITE_IOERR: return "Cannot read the database file '" + path + "'.";
    case SQLITE_INTERRUPT:
        return "Reading the database file '" + path +
               "' was stopped: it gave no row for too long (cancelled, or past the connection's busy timeout where "
               "there is no Cancel). A view in it may never end.";
    default: return "Database error in '" + path + "': " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ".";
    }
}

std::string describeBindFailure(int rc, int index, const std::string& path) {
    return "The database file '" + path + "' refused value " + std::to_string(index) +
           " of the statement: " + sqlite3_errstr(rc) + ".";
}

std::string describeWriteFailure(sqlite3* db, int rc, const std::string& path) {
    const std::string prefix = "Cannot store the change: ";
    // step() reports only the primary code; the connection keeps the detail.
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    // The file may be writable while its folder is not: the journal, made
    // beside the file for every write, cannot be created.
    if (extended == SQLITE_READONLY_DIRECTORY)
        return prefix + "SQLite cannot create its journal file in the folder '" +
               std::filesystem::path(path).parent_path().string() + "', which does not allow new files.";
    if (extended == SQLITE_READONLY_DBMOVED)
        return prefix + "the database file '" + path + "' was moved, replaced or deleted since it was opened.";
    switch (rc & 0xFF) {
    case SQLITE_READONLY: return prefix + "the database file '" + path + "' is read-only.";
    case SQLITE_IOERR: return prefix + "cannot write the database file '" + path + "'; the disk may be full.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return prefix + "the database file '" + path + "' is locked by another program.";
    case SQLITE_FULL: return prefix + "the disk holding '" + path + "' is full.";
    case SQLITE_NOMEM: return prefix + "there is not enough memory.";
    case SQLITE_CONSTRAINT: return prefix + "the database refused it (" + sqlite3_errmsg(db) + ").";
    default: return prefix + describeFailure(db, rc, path);
    }
}

}  // namespace sqlite
