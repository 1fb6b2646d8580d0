#pragma once
// The contact book without its window, for the many and for administrators:
//   Pendrell --import FILE
//   Pendrell --export FILE [--search TEXT] [--vcard 3.0]
// on the database the window would open. Progress and a summary go to
// standard error; the exit code is 0 on success, 1 on failure, 2 for
// arguments it does not understand.
#include <optional>

// Nothing when the arguments ask for the window.
std::optional<int> runCommandLine(int argc, char** argv);

// The options above, as --help lists them.
const char* commandLineUsage();
