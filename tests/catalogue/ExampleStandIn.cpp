// Stands in for an example program: appends one line to launched.txt in its
// working directory saying who it is, how many arguments it got and where
// it ran, then exits.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

int main(int argc, char**) {
    std::ostringstream line;
    line << "pid=" << getpid() << " args=" << (argc - 1) << " cwd=" << std::filesystem::current_path().string() << '\n';
    std::ofstream("launched.txt", std::ios::app) << line.str() << std::flush;
    return 0;
}
