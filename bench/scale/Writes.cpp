/*
 * Times single-row inserts, edits and deletes made through the contact table against the same
 * changes made with plain SQLite statements. Each side works on the file it is given, and
 * compareWrites alternates them, so every table write is followed by its SQLite counterpart. The
 * table side finds rows by visible index and the SQLite side by ID, so the phases must run in the
 * order insert, edit, delete for the two to hit the same rows.
 */
#include "Writes.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "ContactTable.h"
#include "Stats.h"

namespace bench {
namespace {

const char* const kAddress = "1 Benchmark Road, Springfield";

std::string lastname(int i) { return "Insert" + std::to_string(i); }
std::string phone(int i) { return "555-111-" + std::to_string(1000 + i); }

class TableSide {
public:
    explicit TableSide(const std::string& file) : contacts_(file) {}
    int rows() const { return contacts_.table.RecordCount(); }

    void insert(int i) { contacts_.table.InsertRecord({std::nullopt, "Bench", lastname(i), kAddress, "555-000-0000"}); }
    // MoveTo makes the row current before Edit opens it, and Post ends the change; the measured
    // time covers the whole sequence.
    void edit(int index, int i) {
        contacts_.table.MoveTo(index);
        contacts_.table.Edit();
        contacts_.table.FieldByName("phone").setAsString(phone(i));
        contacts_.table.Post();
    }
    void remove(int index) {
        contacts_.table.MoveTo(index);
        contacts_.table.Delete();
    }

private:
    ContactTable contacts_;
};

class SqliteSide {
public:
    explicit SqliteSide(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file);
        // A locked file is retried for up to 5 seconds before the statement fails as busy.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~SqliteSide() { sqlite3_close(db_); }
    // The destructor closes the connection, so a copy would close it a second time.
    SqliteSide(const SqliteSide&) = delete;
    SqliteSide& operator=(const SqliteSide&) = delete;

    // No transaction is opened around the statements, so SQLite commits each one by itself.
    void insert(int i) {
        run("INSERT INTO Table1(firstname, lastname, address, phone) VALUES (?, ?, ?, ?)",
            {"Bench", lastname(i), kAddress, "555-000-0000"});
    }
    void edit(sqlite3_int64 id, int i) { run("UPDATE Table1 SET phone = ? WHERE ID = ?", {phone(i)}, id); }
    void remove(sqlite3_int64 id) { run("DELETE FROM Table1 WHERE ID = ?", {}, id); }

private:
    // One statement prepared, bound, run and finalised, as a plain caller would.
    void run(const char* sql, const std::vector<std::string>& texts, sqlite3_int64 id = 0) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // Parameters count from 1, texts first and the ID last: edit binds the phone to 1 and the
        // ID to 2, remove binds its ID to 1.
        int n = 1;
        for (const std::string& t : texts)
            sqlite3_bind_text(stmt, n++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        // An id of 0 means the statement has no ID parameter, which works because row IDs start at
        // 1.
        if (id) sqlite3_bind_int64(stmt, n, id);
        const int rc = sqlite3_step(stmt);
        // Finalised before the result is checked, so the statement is released on the throwing
        // path too.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

WriteComparison compareWrites(const std::string& tableFile, const std::string& sqliteFile, int count) {
    TableSide table(tableFile);
    SqliteSide sqlite(sqliteFile);
    // Targets spread evenly and ascending. Generated files hold IDs 1..n in
    // order, so visible index x is ID x + 1; inserts go to the end and do not
    // move them, and each delete shifts later targets down by one index.
    const int step = std::max(1, table.rows() / (count + 1));
    WriteComparison c;
    for (int i = 0; i < count; ++i) {
        c.table.insert.push_back(secondsOf([&] { table.insert(i); }));
        c.sqlite.insert.push_back(secondsOf([&] { sqlite.insert(i); }));
    }
    for (int i = 0; i < count; ++i) {
        c.table.edit.push_back(secondsOf([&] { table.edit(i * step, i); }));
        c.sqlite.edit.push_back(secondsOf([&] { sqlite.edit(i * step + 1, i); }));
    }
    for (int i = 0; i < count; ++i) {
        // With a step of 9900, pass 2 removes index 19800 - 2 = 19798, which holds ID 19801 once
        // two earlier rows are gone; the SQLite side names that ID directly.
        c.table.remove.push_back(secondsOf([&] { table.remove(i * step - i); }));
        c.sqlite.remove.push_back(secondsOf([&] { sqlite.remove(i * step + 1); }));
    }
    return c;
}

}  // namespace bench
