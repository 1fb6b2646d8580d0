/*
 * Answers --help or --version on standard output and ends the process; with other arguments it
 * returns and the program starts normally.
 */
#include "InfoOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* programName(const char* argv0) {
    const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    // Keeps what follows the last slash; a null argv[0] gives an empty name.
    return slash ? slash + 1 : (argv0 ? argv0 : "");
}

}  // namespace

void answerInfoOptions(int argc, char** argv, const char* moreUsage) {
    if (argc != 2) return;
    const char* name = programName(argv[0]);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s (Tuvrenna collection)\n", name, TUVRENNA_VERSION);
    } else if (std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "Usage: %s [--help | --version]\n"
            "Opens the program's window.\n"
            "  --help     show this text and exit\n"
            "  --version  show the version and exit\n"
            "Qt's own options (-platform, -style, ...) are accepted as well.\n",
            name);
        if (moreUsage) std::fputs(moreUsage, stdout);
    } else {
        return;
    }
    std::fflush(stdout);
    // The flush comes first so that a failed write, say to a full disk, shows in ferror and turns
    // into a failing exit code.
    std::exit(std::ferror(stdout) ? EXIT_FAILURE : EXIT_SUCCESS);
}
