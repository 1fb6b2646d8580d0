// Peak resident memory of `Pendrell --export` and `--import` with huge rows,
// beside the bytes the rows hold; and the vCard and CSV readers' time on
// hostile files at two sizes: a reader whose work grows with its input takes
// about four times as long on four times the input.
//   bench_contact_files [field MB] [rows]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ContactFiles.h"
#include "DataError.h"

namespace fs = std::filesystem;

namespace {

// Runs the program in `folder`; its peak resident size in MB, or -1.
double peakMbOf(const fs::path& folder, const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        unsetenv("DISPLAY");
        std::vector<char*> argv{const_cast<char*>(PENDRELL)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        execv(PENDRELL, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss / 1024.0;
}

void addRows(const fs::path& database, int rows, std::size_t fieldBytes) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Table1 (firstname, lastname, address, phone) VALUES ('Big', ?, ?, '1')", -1,
                       &insert, nullptr);
    const std::string field(fieldBytes, 'a');
    for (int i = 0; i < rows; ++i) {
        const std::string last = "Row" + std::to_string(i);
        sqlite3_bind_text(insert, 1, last.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, field.data(), int(field.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

double secondsToRead(const std::string& name, const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    try {
        readContactText(name, text, [](ContactRecord&&) {});
    } catch (const EDatabaseError&) {  // the soft breaks' card is refused, as it should be
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string softBreaks(int count) {
    std::string card = "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE;X-OPEN=\"a:";
    for (int i = 0; i < count; ++i) card += "=\r\n";
    return card + "b\r\nEND:VCARD\r\n";
}

std::string phoneColumns(int count) {
    std::string header = "firstname", row = "Ann";
    for (int i = 0; i < count; ++i) header += ",phone", row += "," + std::to_string(i);
    return header + "\r\n" + row + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t fieldMb = argc > 1 ? std::stoul(argv[1]) : 64;
    const int rows = argc > 2 ? std::stoi(argv[2]) : 8;
    const fs::path folder = fs::temp_directory_path() / ("bench-contact-files-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path database = folder / "Database1.mdb";

    fs::copy_file(SAMPLE_DATABASE, database);
    addRows(database, rows, fieldMb << 20);
    std::printf("rows: %d of %zu MB (%zu MB in all)\n", rows, fieldMb, rows * fieldMb);
    for (const char* out : {"out.vcf", "out.csv"})
        std::printf("export %s: peak %.0f MB\n", out, peakMbOf(folder, {"--export", out}));

    fs::remove(database);
    fs::copy_file(SAMPLE_DATABASE, database);
    addRows(database, 1, fieldMb << 20);
    peakMbOf(folder, {"--export", "one.vcf"});
    peakMbOf(folder, {"--export", "one.csv"});
    for (const char* in : {"one.vcf", "one.csv"}) {
        fs::remove(database);
        fs::copy_file(SAMPLE_DATABASE, database);
        std::printf("import %s (one field of %zu MB): peak %.0f MB\n", in, fieldMb, peakMbOf(folder, {"--import", in}));
    }

    for (const int n : {500'000, 2'000'000}) {
        std::printf("vCard, %d soft breaks after an open quote: %.2f s\n", n, secondsToRead("x.vcf", softBreaks(n)));
        std::printf("CSV, %d phone columns: %.2f s\n", n, secondsToRead("x.csv", phoneColumns(n)));
    }
    fs::remove_all(folder);
    return 0;
}
