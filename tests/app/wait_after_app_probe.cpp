// Opens a database after the application object has come and gone, and
// writes to it while another connection holds its lock: with no application
// left, the wait must be the data layer's own (blocking, nothing shown),
// whatever the application had set up. Prints the write's message.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DataError.h"
#include "TADOConnection.h"
#include "TADOTable.h"
#include "TApplication.h"

namespace {

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string path = argv[1];
    {
        TApplication application(argc, argv);
        application.Initialize();
    }
    sqlite3* other = nullptr;
    sqlite3_open(path.c_str(), &other);
    exec(other, "CREATE TABLE Table1 (ID INTEGER PRIMARY KEY, firstname TEXT)");
    exec(other, "BEGIN EXCLUSIVE");
    std::string said = "(no error)";
    try {
        TADOConnection connection;
        connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
        connection.setBusyTimeoutMs(500);
        connection.Open();
    } catch (const EDatabaseError& e) {
        said = e.what();
    }
    sqlite3_close(other);
    std::puts(said.c_str());
    return 0;
}
