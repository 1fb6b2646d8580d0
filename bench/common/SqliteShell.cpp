/*
 * Times SQL on a file by scripting the sqlite3 shell as a child process and parsing its stdout,
 * and separately sums text sizes through the SQLite C API. The statements go into one stdin
 * script, so they run in order in a single shell, and the reply is split into timings and other
 * lines. Both functions throw std::runtime_error when they get no usable result.
 */
#include "SqliteShell.h"

#include <sqlite3.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Process.h"

namespace bench {

ShellRun sqliteShell(const std::string& file, const std::vector<std::string>& statements, bool discardOutput) {
    std::string script = ".timer on\n";
    // Timings are still parsed from the child's stdout, so this relies on the shell printing them
    // there while the rows are redirected.
    if (discardOutput) script += ".output /dev/null\n";
    for (const std::string& s : statements) script += s + ";\n";

    const ProcessResult r = runProcess({"sqlite3", "-readonly", "-batch", file}, script);
    if (r.exitCode != 0) throw std::runtime_error("sqlite3 failed on " + file);

    ShellRun run;
    std::istringstream lines(r.out);
    const std::string marker = "Run Time: real ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos) {
            char* rest = nullptr;
            // For "Run Time: real 0.020 user 0.010 sys 0.005" this stores 0.020 and leaves rest at
            // " user 0.010...", from which 0.015 goes into cpuSeconds. A line lacking user or sys
            // adds nothing there.
            run.seconds.push_back(std::strtod(line.c_str() + at + marker.size(), &rest));
            const std::string times(rest);
            const auto user = times.find("user "), sys = times.find("sys ");
            if (user != std::string::npos && sys != std::string::npos)
                run.cpuSeconds.push_back(std::strtod(times.c_str() + user + 5, nullptr) +
                                         std::strtod(times.c_str() + sys + 4, nullptr));
        } else
            run.output.push_back(line);
    }
    // Callers can match seconds to statements by index only if the counts agree.
    if (run.seconds.size() != statements.size())
        throw std::runtime_error("sqlite3 printed " + std::to_string(run.seconds.size()) + " timings for " +
                                 std::to_string(statements.size()) + " statements");
    return run;
}

std::int64_t tableTextBytes(const std::string& file) {
    sqlite3* db = nullptr;
    std::int64_t bytes = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // The cast to BLOB makes length count bytes: "José" is 4 characters but 5 bytes. On an
        // empty table total gives 0 where sum would give NULL.
        const char* sql =
            "SELECT total(length(CAST(firstname AS BLOB)) + length(CAST(lastname AS BLOB)) + "
            "length(CAST(address AS BLOB)) + length(CAST(phone AS BLOB))) FROM Table1";
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            bytes = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // Also runs after a failed open, because SQLite usually hands out a handle even then.
    sqlite3_close(db);
    if (bytes < 0) throw std::runtime_error("cannot read the text size of " + file);
    return bytes;
}

}  // namespace bench
