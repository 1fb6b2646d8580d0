// Jet files of 100,000 and 500,000 contacts: opening each against mdb-export
// of the same table in the same run, and converting the smaller one to the
// program's own format. An open is timed twice: until the window could show
// the first screen (the table open, its first rows readable) and until
// the last row is in.
//   bench_jet <scratch folder>
#include <filesystem>
#include <iostream>
#include <memory>

#include "ContactTable.h"
#include "JetConversion.h"
#include "JetFixtures.h"
#include "Process.h"
#include "Stats.h"

using namespace jetfixture;

namespace {

constexpr int kRuns = 5;

Table contacts(int count) {
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const char* first[] = {"Anna", "Łukasz", "Zoë", "Oliver", "Sofía", "Jürgen", "Margaret", "Thomas"};
    const char* last[] = {"Müller", "Wiśniewski", "Ångström", "O'Neil", "Núñez", "Schäfer", "Hale", "Reed"};
    for (int i = 1; i <= count; ++i)
        rows.push_back({std::to_string(i), std::string(first[i % 8]),
                        std::string(last[(i / 8) % 8]) + std::to_string(i),
                        std::to_string(i % 997) + " Lindenweg, Kesselbach", "+49 30 5550 " + std::to_string(i)});
    return contactsTable(std::move(rows));
}

struct Figures {
    double window = 0;  // median seconds until the first screen could show
    double whole = 0;   // median seconds until the last row is in
    double mdbExport = 0;
    double search = 0;
};

Figures measure(const std::filesystem::path& file, int count) {
    std::vector<double> windows, wholes, theirs, searches;
    for (int run = 0; run < kRuns; ++run) {
        std::unique_ptr<bench::ContactTable> table;
        const auto start = std::chrono::steady_clock::now();
        auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        table = std::make_unique<bench::ContactTable>(file.string());
        bench::readFirstScreen(table->table);
        windows.push_back(since());
        // Reading the last row waits for the read beside the window to end.
        const int rows = table->table.RecordCount();
        if (rows != count || table->table.CellText(rows - 1, 0) != std::to_string(count))
            throw std::runtime_error("read " + std::to_string(rows) + " rows");
        wholes.push_back(since());
        searches.push_back(bench::secondsOf([&] { table->table.setFilter(bench::searchFilter("müller4")); }));
        if (table->table.RecordCount() == 0) throw std::runtime_error("the search found nothing");
        table.reset();
        const auto exported =
            bench::runProcess({"sh", "-c", "exec mdb-export \"$0\" Table1 > /dev/null", file.string()});
        if (exported.exitCode != 0) throw std::runtime_error("mdb-export failed");
        theirs.push_back(exported.seconds);
    }
    const Figures f{bench::median(windows), bench::median(wholes), bench::median(theirs), bench::median(searches)};
    std::cout << count << " rows: first screen " << f.window * 1000 << " ms, every row " << f.whole * 1000
              << " ms, mdb-export " << f.mdbExport * 1000 << " ms, search " << f.search * 1000 << " ms\n";
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_jet <scratch folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::filesystem::path small = folder / "jet-100k.mdb", big = folder / "jet-500k.mdb";
    saveFile(small, writeJet4({contacts(100000)}));
    saveFile(big, writeJet4({contacts(500000)}));
    const std::vector<std::string> fields = {"firstname", "lastname", "address", "phone"};

    const Figures f100 = measure(small, 100000);
    const Figures f500 = measure(big, 500000);

    const double convert = bench::secondsOf([&] { jet::convertToSqlite(small.string(), "Table1", fields); });
    std::cout << "convert " << convert << " s\n";
    std::filesystem::remove_all(folder);

    std::cout << bench::pair("jet_open_100k_vs_mdb_export", f100.whole / f100.mdbExport) << " "
              << bench::pair("jet_open_500k_vs_mdb_export", f500.whole / f500.mdbExport) << " "
              << bench::pair("jet_window_500k_ms", f500.window * 1000) << " "
              << bench::pair("jet_window_500k_vs_mdb_export", f500.window / f500.mdbExport) << " "
              << bench::pair("jet_convert_100k_s", convert) << " "
              << bench::pair("jet_search_100k_ms", f100.search * 1000) << "\n";
    return 0;
}
