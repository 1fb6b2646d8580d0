#pragma once
// The reference for the benchmarks: the sqlite3 command-line shell on the
// same file, timed by the shell itself (".timer on").
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ShellRun {
    std::vector<double> seconds;      // the shell's "Run Time: real" per statement
    std::vector<double> cpuSeconds;   // its "user" plus "sys": what a busy machine disturbs least
    std::vector<std::string> output;  // every other line the shell printed
};

// Runs each statement once in one read-only shell process. With
// discardOutput the rows go to /dev/null. Statements are fixed texts of the
// benchmark, never input.
ShellRun sqliteShell(const std::string& file, const std::vector<std::string>& statements, bool discardOutput = false);

// Total UTF-8 bytes of the four text columns of Table1, through the C API.
std::int64_t tableTextBytes(const std::string& file);

}  // namespace bench
