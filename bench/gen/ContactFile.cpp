/*
 * Builds a SQLite contact file from generated rows. The work happens in a ".partial" neighbour:
 * create the table, insert all rows through one prepared statement inside one transaction, commit,
 * close, and rename over the target. SQLite handles sit in unique_ptrs, so an exception on the way
 * releases them and leaves the target as it was.
 */
#include "ContactFile.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace bench {
namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The message is copied into the exception before unwinding closes db. A null handle is possible
// when SQLite could not allocate one.
[[noreturn]] void fail(sqlite3* db, const std::string& path) {
    throw std::runtime_error(path + ": " + (db ? sqlite3_errmsg(db) : "cannot open"));
}

void exec(sqlite3* db, const char* sql, const std::string& path) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, path);
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may die before the step. An
    // empty string is stored as empty text, not NULL.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void writeContactFile(const std::string& path, std::int64_t rows, std::uint64_t seed) {
    const std::string partial = path + ".partial";
    // A leftover from an interrupted run would already contain Table1 and make CREATE TABLE fail.
    std::filesystem::remove(partial);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(partial.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) fail(raw, partial);

    exec(db.get(),
         "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, "
         "lastname TEXT, address TEXT, phone TEXT)",
         partial);
    // Without an explicit transaction SQLite would commit after each insert, which is far slower.
    exec(db.get(), "BEGIN", partial);
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "INSERT INTO Table1(firstname, lastname, address, phone) VALUES (?, ?, ?, ?)", -1,
                           &rawStmt, nullptr) != SQLITE_OK)
        fail(db.get(), partial);
    Stmt insert(rawStmt);

    ContactGenerator generator(seed);
    for (std::int64_t i = 0; i < rows; ++i) {
        const Contact c = generator.next();
        bindText(insert.get(), 1, c.firstname);
        bindText(insert.get(), 2, c.lastname);
        bindText(insert.get(), 3, c.address);
        bindText(insert.get(), 4, c.phone);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) fail(db.get(), partial);
        // A stepped statement must be reset before new values can be bound for the next row.
        sqlite3_reset(insert.get());
    }
    // The statement has to go before the connection: sqlite3_close refuses to close while one is
    // still open. Closing in turn comes before the rename, so the file is complete when it appears
    // under its final name.
    insert.reset();
    exec(db.get(), "COMMIT", partial);
    db.reset();
    std::filesystem::rename(partial, path);
}

}  // namespace bench
