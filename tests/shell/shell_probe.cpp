// Writes its argument count and working directory to probe-ran.txt in the
// working directory, then exits.
#include <filesystem>
#include <fstream>

int main(int argc, char**) {
    std::ofstream out("probe-ran.txt.part");
    out << (argc - 1) << '\n' << std::filesystem::current_path().string() << '\n';
    out.close();
    std::filesystem::rename("probe-ran.txt.part", "probe-ran.txt");
    return 0;
}
