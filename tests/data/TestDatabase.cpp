/*
 * Sets up and inspects test databases: a TempFolder holds the file that createContacts fills,
 * connectionStringFor names it for a table, and visibleIds and fileRowsOf read back what the table
 * shows and what the file holds.
 */
#include "TestDatabase.h"

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "data-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Gives the owner full rights so that remove_all can work; ec keeps both calls from throwing
    // in a destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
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
