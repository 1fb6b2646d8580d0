// bench_search <file>: search-as-you-type on the contact table. Types "smith"
// letter by letter, deletes it again, then types a word that matches nothing;
// each keystroke is timed from setting the filter to a grid being able to
// paint (record count plus the first screen of cells). The same searches run
// in the sqlite3 shell on the same file, and one memchr pass over the table's
// text gives the floor of any scan. Apart from that, the first letter is typed
// right after opening, while a big table's rows are still being read, as a
// user starting the program does; the rows that arrive later must join it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "ContactTable.h"
#include "SqliteShell.h"
#include "Stats.h"
#include "PostedWork.h"

namespace {

constexpr int kRounds = 3;
constexpr int kShellRepeats = 3;

std::vector<std::string> keystrokes() {
    std::vector<std::string> texts;
    const std::string word = "smith";
    for (std::size_t n = 1; n <= word.size(); ++n) texts.push_back(word.substr(0, n));
    for (std::size_t n = word.size(); n-- > 0;) texts.push_back(word.substr(0, n));
    const std::string nothing = "qxzvj";
    for (std::size_t n = 1; n <= nothing.size(); ++n) texts.push_back(nothing.substr(0, n));
    return texts;
}

std::string countQuery(const std::string& text) {
    std::string q = "SELECT count(*) FROM Table1 WHERE ";
    const char* fields[] = {"firstname", "lastname", "address", "phone"};
    for (int i = 0; i < 4; ++i) q += std::string(i ? " OR " : "") + fields[i] + " LIKE '%" + text + "%'";
    return q;
}

struct ShellFigures {
    std::map<std::string, double> seconds;
    std::map<std::string, long> counts;
};

// Each distinct text runs kShellRepeats times; the median counts.
ShellFigures shellSearches(const std::string& file, const std::vector<std::string>& texts) {
    std::vector<std::string> distinct;
    for (const std::string& t : texts)
        if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
    std::vector<std::string> statements;
    for (const std::string& t : distinct)
        for (int r = 0; r < kShellRepeats; ++r) statements.push_back(countQuery(t));
    const bench::ShellRun run = bench::sqliteShell(file, statements);
    const std::vector<double>& times = run.seconds;

    ShellFigures figures;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        figures.seconds[distinct[i]] =
            bench::median({times.begin() + i * kShellRepeats, times.begin() + (i + 1) * kShellRepeats});
        if (i * kShellRepeats < run.output.size())
            figures.counts[distinct[i]] = std::strtol(run.output[i * kShellRepeats].c_str(), nullptr, 10);
    }
    return figures;
}

// Concatenates every text cell once, then times memchr for an absent byte.
double memchrSeconds(TADOTable& table, std::size_t& textBytes) {
    table.setFilter("");
    std::string all;
    const int rows = table.RecordCount();
    for (int row = 0; row < rows; ++row)
        for (int field = 1; field <= 4; ++field) all += table.CellText(row, field);
    textBytes = all.size();
    std::vector<double> times;
    const void* volatile found = nullptr;
    for (int r = 0; r < 9; ++r)
        times.push_back(bench::secondsOf([&] { found = std::memchr(all.data(), 0x01, all.size()); }));
    if (found) std::printf("note: the table's text holds a 0x01 byte\n");
    return bench::median(times);
}

struct DuringLoad {
    double seconds = 0;
    int visibleAtEnd = 0;
    bool duringRead = true;  // the read was still going on when the result was there
};

// The first letter typed right after opening, while the rows still arrive;
// then the read ends and the rows that match join.
DuringLoad firstKeyDuringLoad(const std::string& file, const std::string& text, PostedWork& owner, std::size_t& sink) {
    bench::ContactTable contacts(file);
    TADOTable& table = contacts.table;
    DuringLoad figures;
    figures.seconds = bench::secondsOf([&] {
        table.setFilter(bench::searchFilter(text));
        sink += bench::readFirstScreen(table);
    });
    figures.duringRead = owner.count() == 0;
    table.WaitForAllRows();
    owner.runPosted();
    figures.visibleAtEnd = table.RecordCount();
    return figures;
}

int run(const std::string& file) {
    const std::vector<std::string> texts = keystrokes();
    // A fresh table per round: the table may keep what earlier keystrokes
    // found, and a round must see only its own typing.
    std::vector<std::vector<double>> perKeystroke(texts.size());
    std::vector<int> visible(texts.size());
    std::vector<double> opens;
    std::size_t sink = 0;
    // The table hears of the end of its background read when the posted work runs.
    PostedWork owner;
    const std::string firstKey = texts.front();
    std::vector<double> duringLoad;
    bool allDuringRead = true;
    int visibleAfterLoad = 0;
    std::unique_ptr<bench::ContactTable> contacts;
    for (int r = 0; r < kRounds; ++r) {
        contacts.reset();
        const DuringLoad early = firstKeyDuringLoad(file, firstKey, owner, sink);
        duringLoad.push_back(early.seconds);
        allDuringRead = allDuringRead && early.duringRead;
        visibleAfterLoad = early.visibleAtEnd;
        opens.push_back(bench::secondsOf([&] { contacts = std::make_unique<bench::ContactTable>(file); }));
        TADOTable& table = contacts->table;
        // The keystrokes below time searches over the whole table.
        table.WaitForAllRows();
        owner.runPosted();
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::string filter = bench::searchFilter(texts[k]);
            perKeystroke[k].push_back(bench::secondsOf([&] {
                table.setFilter(filter);
                sink += bench::readFirstScreen(table);
            }));
            visible[k] = table.RecordCount();
        }
    }
    TADOTable& table = contacts->table;
    table.setFilter("");
    std::printf("opened %d rows in %.1f ms\n", table.RecordCount(), bench::median(opens) * 1e3);

    const ShellFigures shell = shellSearches(file, texts);
    std::size_t textBytes = 0;
    const double memchrTime = memchrSeconds(table, textBytes);

    std::printf("%-8s %9s %12s %12s %10s %10s\n", "text", "rows", "keystroke_ms", "sqlite_ms", "vs_sqlite",
                "vs_memchr");
    std::vector<double> vsSqlite, vsMemchr, keystrokeTimes;
    // Timings of a wrong answer mean nothing: the visible rows must be the
    // rows the shell counts (the texts are ASCII, where both fold alike).
    bool countsMatch = true;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const auto count = shell.counts.find(texts[k]);
        countsMatch = countsMatch && count != shell.counts.end() && count->second == visible[k];
        const double t = bench::median(perKeystroke[k]);
        const double s = shell.seconds.at(texts[k]);
        keystrokeTimes.push_back(t);
        vsSqlite.push_back(t / s);
        vsMemchr.push_back(t / memchrTime);
        std::printf("%-8s %9d %12.2f %12.2f %10.3f %10.1f\n", texts[k].empty() ? "(empty)" : texts[k].c_str(),
                    visible[k], t * 1e3, s * 1e3, t / s, t / memchrTime);
    }
    std::printf("memchr over %.1f MB of text: %.2f ms (screen bytes read: %zu)\n", textBytes / 1e6, memchrTime * 1e3,
                sink);
    const double firstKeyMs = bench::median(duringLoad) * 1e3;
    std::printf("first letter '%s' typed while the rows were read: %.2f ms%s\n", firstKey.c_str(), firstKeyMs,
                allDuringRead ? "" : " (the read had ended meanwhile in some rounds)");
    // The rows that arrived after the first letter must have joined its result.
    const auto firstCount = shell.counts.find(firstKey);
    countsMatch = countsMatch && firstCount != shell.counts.end() && firstCount->second == visibleAfterLoad;

    double worst = 0;
    for (double t : keystrokeTimes) worst = std::max(worst, t);
    // The slowest keystroke is what the user feels; the medians hide it.
    if (!countsMatch) std::printf("warning: visible rows differ from the sqlite3 counts\n");
    std::printf("%s %s %s %s %s %s %s counts_match=%s\n",
                bench::pair("keystroke_vs_sqlite", bench::median(vsSqlite)).c_str(),
                bench::pair("keystroke_vs_memchr", bench::median(vsMemchr)).c_str(),
                bench::pair("slowest_keystroke_vs_memchr", worst / memchrTime).c_str(),
                bench::pair("keystroke_median_ms", bench::median(keystrokeTimes) * 1e3).c_str(),
                bench::pair("keystroke_max_ms", worst * 1e3).c_str(),
                bench::pair("first_key_during_load_ms", firstKeyMs).c_str(),
                bench::pair("rows", table.RecordCount()).c_str(), countsMatch ? "yes" : "no");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <contacts file>\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
}
