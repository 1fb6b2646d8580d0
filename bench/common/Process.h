#pragma once
// Runs a child process from a fixed argument list (never through a shell),
// feeding it a script on stdin and collecting its stdout.
#include <string>
#include <vector>

namespace bench {

struct ProcessResult {
    int exitCode = -1;
    double seconds = 0;  // wall time from fork to exit
    std::string out;
};

// argv[0] is looked up on PATH. Throws std::runtime_error when it cannot start.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& stdinText = {});

// Absolute path of the running executable.
std::string selfExecutable();

}  // namespace bench
