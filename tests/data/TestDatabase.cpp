#include "TestDatabase.h"

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "data-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

RawDb::RawDb(const fs::path& file, int flags) {
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string());
    sqlite3_busy_timeout(db_, 2000);
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + message);
    }
}

void RawDb::run(const std::string& sql, const std::vector<Cell>& params) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (params[i])
            sqlite3_bind_text(stmt, index, params[i]->data(), static_cast<int>(params[i]->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, index);
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
}

std::vector<std::string> RawDb::rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (c) line += '|';
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            if (text)
                line.append(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            else
                line += "<null>";
        }
        out.push_back(line);
    }
    sqlite3_finalize(stmt);
    return out;
}

void createContacts(const fs::path& file, const std::vector<Contact>& rows) {
    RawDb db(file);
    db.exec(
        "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, lastname TEXT, "
        "address TEXT, phone TEXT)");
    db.exec("BEGIN");
    for (const auto& r : rows)
        db.run("INSERT INTO Table1(firstname, lastname, address, phone) VALUES (?, ?, ?, ?)", {r[0], r[1], r[2], r[3]});
    db.exec("COMMIT");
}

std::string connectionStringFor(const fs::path& file, const std::string& extra) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() + ";Persist Security Info=False" + extra;
}

OpenTable::OpenTable(const fs::path& file, const std::string& extra) {
    connection.setConnectionString(connectionStringFor(file, extra));
    connection.setBusyTimeoutMs(100);
    connection.Open();
    table.setConnection(&connection);
    table.setTableName("Table1");
    table.setFiltered(true);
    table.Open();
}

std::vector<std::int64_t> visibleIds(const TADOTable& table) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < table.RecordCount(); ++i) ids.push_back(std::stoll(std::string(table.CellText(i, 0))));
    return ids;
}

std::string fileRowsOf(const fs::path& file) {
    RawDb db(file, SQLITE_OPEN_READONLY);
    std::string all;
    for (const auto& row : db.rows("SELECT * FROM Table1 ORDER BY ID")) all += row + "\n";
    return all;
}
