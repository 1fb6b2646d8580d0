// Stand-in example program: writes how it was started (argument count, each
// argument, working directory, its own executable) into its working
// directory, then exits.
#include <unistd.h>

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    {
        std::ofstream out("launch-probe.txt.part");
        out << argc << '\n';
        for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
        out << std::filesystem::current_path().string() << '\n';
        out << std::filesystem::read_symlink("/proc/self/exe").string() << '\n';
    }
    std::filesystem::rename("launch-probe.txt.part", "launch-probe.txt");
    return 0;
}
