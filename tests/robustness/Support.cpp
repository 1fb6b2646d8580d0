/*
 * Sets up and checks contact databases through SQLite's C API and runs child processes for tests.
 * createContacts writes a fresh Table1, and fileRows and integrityCheck each open the file again
 * on a connection of their own, which ends with the call. A pid from spawn goes to waitFor, which
 * reaps the child and returns the status undecoded. TempDir and InFolder undo their work in their
 * destructors.
 */
#include "Support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace robust {

// mkdtemp replaces the six X characters in place, so it needs a mutable buffer, and pattern holds
// the real folder name only after the call.
TempDir::TempDir(const std::string& stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights come back first, because entries of a folder without write permission cannot be
    // removed.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ec))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

InFolder::InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }

InFolder::~InFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

Texts seedTexts(int row) {
    const std::string n = std::to_string(row);
    return {"seed" + n + "f", "seed" + n + "l", "seed" + n + "a", "seed" + n + "p"};
}

void createContacts(const fs::path& file, int rows) {
    RawDb db(file);
    db.exec(
        "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, lastname TEXT,"
        " address TEXT, phone TEXT)");
    db.exec("BEGIN");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), "INSERT INTO Table1(firstname, lastname, address, phone) VALUES (?,?,?,?)", -1,
                       &stmt, nullptr);
    // Counting starts at 1 so that the texts match the ID SQLite assigns in a new table: row 1
    // holds "seed1f".
    for (int r = 1; r <= rows; ++r) {
        const Texts texts = seedTexts(r);
        for (int f = 0; f < 4; ++f)
            sqlite3_bind_text(stmt, f + 1, texts[f].data(), static_cast<int>(texts[f].size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    db.exec("COMMIT");
}

std::string integrityCheck(const fs::path& file) {
    RawDb db(file, SQLITE_OPEN_READWRITE);
    return db.scalar("PRAGMA integrity_check");
}

std::map<std::int64_t, Texts> fileRows(const fs::path& file) {
    RawDb db(file, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT ID, firstname, lastname, address, phone FROM Table1", -1, &stmt,
                           nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("reading Table1: ") + sqlite3_errmsg(db.handle()));
    std::map<std::int64_t, Texts> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Texts texts;
        for (int f = 0; f < 4; ++f) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, f + 1));
            // A NULL column gives a null pointer and zero bytes, hence the substitute. Taking the
            // length from SQLite keeps text with embedded zero bytes whole.
            texts[f].assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, f + 1)));
        }
        rows[sqlite3_column_int64(stmt, 0)] = texts;
    }
    sqlite3_finalize(stmt);
    return rows;
}

pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow from argv, which must stay unchanged until posix_spawn returns. It does
    // no PATH search, so argv[0] must be a path.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal may interrupt the wait before the child has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        // On the last field tab is npos, and substr cuts the huge count at the end of the line.
        // "a\t\tb" gives "a", "" and "b"; an empty line gives one empty field.
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

}  // namespace robust
