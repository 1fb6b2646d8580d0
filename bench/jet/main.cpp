// A Jet file of 100,000 contacts: opening it against mdb-export of the same
// table in the same run, and converting it to the program's own format.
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

constexpr int kRows = 100000;
constexpr int kRuns = 5;

Table contacts() {
    std::vector<Row> rows;
    rows.reserve(kRows);
    const char* first[] = {"Anna", "Łukasz", "Zoë", "Oliver", "Sofía", "Jürgen", "Margaret", "Thomas"};
    const char* last[] = {"Müller", "Wiśniewski", "Ångström", "O'Neil", "Núñez", "Schäfer", "Hale", "Reed"};
    for (int i = 1; i <= kRows; ++i)
        rows.push_back({std::to_string(i), std::string(first[i % 8]), std::string(last[(i / 8) % 8]) + std::to_string(i),
                        std::to_string(i % 997) + " Lindenweg, Kesselbach", "+49 30 5550 " + std::to_string(i)});
    return contactsTable(std::move(rows));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_jet <scratch folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "jet-100k.mdb";
    saveFile(file, writeJet4({contacts()}));
    const std::vector<std::string> fields = {"firstname", "lastname", "address", "phone"};

    // Our open: the table opened as the contact book opens it, every row in.
    std::vector<double> ours, theirs, searches;
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::unique_ptr<bench::ContactTable> contacts;
        ours.push_back(bench::secondsOf([&] {
            contacts = std::make_unique<bench::ContactTable>(file.string());
            rows = contacts->table.RecordCount();
        }));
        searches.push_back(bench::secondsOf([&] { contacts->table.setFilter(bench::searchFilter("müller4")); }));
        if (contacts->table.RecordCount() == 0) throw std::runtime_error("the search found nothing");
        const auto exported = bench::runProcess({"sh", "-c", "exec mdb-export \"$0\" Table1 > /dev/null", file.string()});
        if (exported.exitCode != 0) throw std::runtime_error("mdb-export failed");
        theirs.push_back(exported.seconds);
    }
    if (rows != kRows) throw std::runtime_error("read " + std::to_string(rows) + " rows");
    std::cout << "open " << bench::median(ours) * 1000 << " ms, mdb-export " << bench::median(theirs) * 1000
              << " ms, search " << bench::median(searches) * 1000 << " ms\n";

    const double convert = bench::secondsOf([&] { jet::convertToSqlite(file.string(), "Table1", fields); });
    std::cout << "convert " << convert << " s\n";
    std::filesystem::remove_all(folder);

    std::cout << bench::pair("jet_open_100k_vs_mdb_export", bench::median(ours) / bench::median(theirs)) << " "
              << bench::pair("jet_convert_100k_s", convert) << " " << bench::pair("jet_search_100k_ms", bench::median(searches) * 1000)
              << "\n";
    return 0;
}
