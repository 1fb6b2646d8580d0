// bench_scale <file> [ops]: the million-row figures of the contact table, each
// against the sqlite3 shell or C API on the same data:
//   load    open + snapshot vs the shell's SELECT * to /dev/null
//   memory  peak RSS of a child that opens the table and searches once,
//           minus the same on an empty table, per byte of table text
//   writes  insert / edit / delete per operation vs the C API, on copies
// bench_scale --memory-child <file> is the child: it prints its peak RSS.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "ContactFile.h"
#include "ContactTable.h"
#include "Process.h"
#include "SqliteShell.h"
#include "Stats.h"
#include "Writes.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLoadRuns = 3;

// Processor time of this process, every thread, user and system.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int memoryChild(const std::string& file) {
    bench::ContactTable contacts(file);
    contacts.table.setFilter(bench::searchFilter("smith"));
    const std::size_t bytes = bench::readFirstScreen(contacts.table);
    std::printf("%ld %zu\n", peakRssKb(), bytes);
    return 0;
}

long childPeakKb(const std::string& file) {
    const bench::ProcessResult r = bench::runProcess({bench::selfExecutable(), "--memory-child", file});
    if (r.exitCode != 0) throw std::runtime_error("memory child failed on " + file);
    return std::strtol(r.out.c_str(), nullptr, 10);
}

// A scratch folder beside the data file, so copies live on the same disk.
struct Scratch {
    fs::path dir;
    explicit Scratch(const fs::path& near) : dir(near.parent_path() / ("scratch-" + std::to_string(getpid()))) {
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
};

int run(const std::string& file, int writeOps) {
    const fs::path source = fs::absolute(file);
    Scratch scratch(source);

    // Load.
    std::vector<double> loads, loadCpu;
    int rows = 0;
    std::size_t lastCell = 0;
    for (int i = 0; i < kLoadRuns; ++i) {
        std::unique_ptr<bench::ContactTable> contacts;
        // Big tables finish reading after Open returns; reading the last row
        // waits for that, so this times the whole snapshot.
        const double cpuBefore = cpuSeconds();
        loads.push_back(bench::secondsOf([&] {
            contacts = std::make_unique<bench::ContactTable>(source.string());
            rows = contacts->table.RecordCount();
            if (rows > 0) lastCell = contacts->table.CellText(rows - 1, 1).size();
        }));
        loadCpu.push_back(cpuSeconds() - cpuBefore);
    }
    const double load = bench::median(loads);
    const bench::ShellRun shell =
        bench::sqliteShell(source.string(), std::vector<std::string>(kLoadRuns, "SELECT * FROM Table1"), true);
    const double shellLoad = bench::median(shell.seconds);
    // Wall time on a busy machine also counts waiting for a core; processor
    // time does not, so both are given.
    const double cpuRatio = bench::median(loadCpu) / bench::median(shell.cpuSeconds);
    std::printf("load: %d rows in %.1f ms (last row's name %zu bytes); sqlite3 SELECT * %.1f ms\n", rows, load * 1e3,
                lastCell, shellLoad * 1e3);

    // Memory.
    const std::string empty = (scratch.dir / "empty.mdb").string();
    bench::writeContactFile(empty, 0);
    const long fullKb = childPeakKb(source.string());
    const long emptyKb = childPeakKb(empty);
    const std::int64_t textBytes = bench::tableTextBytes(source.string());
    const double memoryRatio = double(fullKb - emptyKb) * 1024.0 / double(textBytes);
    std::printf("memory: peak %ld kB with the table, %ld kB empty, %.1f MB of text\n", fullKb, emptyKb,
                textBytes / 1e6);

    // Writes, each side on its own copy.
    const fs::path tableCopy = scratch.dir / "table.mdb", sqliteCopy = scratch.dir / "sqlite.mdb";
    fs::copy_file(source, tableCopy);
    fs::copy_file(source, sqliteCopy);
    const bench::WriteComparison writes = bench::compareWrites(tableCopy.string(), sqliteCopy.string(), writeOps);
    const bench::WriteTimes& mine = writes.table;
    const bench::WriteTimes& ref = writes.sqlite;
    struct Op {
        const char* name;
        const std::vector<double>& mine;
        const std::vector<double>& ref;
    };
    const Op ops[] = {
        {"insert", mine.insert, ref.insert}, {"edit", mine.edit, ref.edit}, {"delete", mine.remove, ref.remove}};
    std::string writePairs;
    for (const Op& op : ops) {
        const double m = bench::median(op.mine), r = bench::median(op.ref);
        std::printf("%s: %.3f ms per row; sqlite3 C API %.3f ms\n", op.name, m * 1e3, r * 1e3);
        writePairs += " " + bench::pair(std::string(op.name) + "_vs_sqlite", m / r);
    }

    std::printf("%s %s %s%s %s %s\n", bench::pair("load_vs_sqlite", load / shellLoad).c_str(),
                bench::pair("load_cpu_vs_sqlite", cpuRatio).c_str(), bench::pair("memory_vs_text", memoryRatio).c_str(),
                writePairs.c_str(), bench::pair("load_ms", load * 1e3).c_str(),
                bench::pair("peak_mb", fullKb / 1024.0).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--memory-child") return memoryChild(argv[2]);
        if (argc == 2 || argc == 3) return run(argv[1], argc == 3 ? std::atoi(argv[2]) : 200);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s <contacts file> [write operations, default 200]\n", argv[0]);
    return 2;
}
