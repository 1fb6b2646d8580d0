// Eight client processes on one table, each doing random inserts, edits and
// deletes. Every value written is unique, so the writes that returned
// success must chain, row by row, from the first state to the final table:
// a lost or silently overwritten update breaks a chain. With live updates
// on, each client shows the others' changes as the server announces them,
// and at the end every client's rows are the server's table.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ServerTest.h"

// POSIX leaves it to the program to declare environ. It is passed to posix_spawn so that the
// clients run with this process's environment.
extern char** environ;

namespace {

constexpr int kClients = 8;
// Each client is given this number as an argument, and its log must hold exactly as many lines.
constexpr int kSteps = 1000;

using Texts = std::string;  // the four texts joined by tabs

// One successful edit or delete from a client's log, with the row's texts before and after it;
// after stays empty for a delete. used is set once the walk along a row's chain has taken the
// write, so what is still unset at the end was lost.
struct Write {
    std::string op;
    Texts before, after;
    bool used = false;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t')) parts.push_back(part);
    // getline yields no empty last part when the line ends in a tab, so it is added here: "a<tab>"
    // gives "a" and "". Without it, a row whose last text is empty would come out one part short.
    if (!line.empty() && line.back() == '\t') parts.emplace_back();
    return parts;
}

// Joins count parts starting at from. at() throws when the line is too short, so a truncated log
// line can't pass as a shorter value.
std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) out += (i > from ? "\t" : "") + parts.at(i);
    return out;
}

// args[0] is the program's path, used as it stands without a search of PATH. The argv pointers
// point into the strings of args, which outlive the call, and the list must end in a null pointer.
// Returns -1 when the process could not be started.
pid_t spawnClient(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

using pgtest::ServerTest;

namespace {

class ManyClients : public ServerTest {
protected:
    void run(bool live);
};

}  // namespace

TEST_F(ManyClients, EightClientsLoseNoUpdate) { run(false); }

TEST_F(ManyClients, EightClientsWithLiveUpdatesLoseNoUpdateAndEndWithTheServersRows) { run(true); }

void ManyClients::run(bool live) {
    std::vector<pgtest::Contact> start;
    for (int i = 0; i < 60; ++i) {
        const std::string s = "start" + std::to_string(i);
        start.push_back({s + "f", s + "l", s + "a", s + "p"});
    }
    server().createContacts(start);
    std::map<std::string, Texts> initial;
    for (int i = 0; i < 60; ++i) {
        const std::string s = "start" + std::to_string(i);
        // The same texts as the rows just stored, keyed by the ID they are expected to get:
        // numbering starts at 1 in the order given, so "start0" belongs to ID 1 and "start59" to
        // ID 60.
        initial[std::to_string(i + 1)] = s + "f\t" + s + "l\t" + s + "a\t" + s + "p";
    }

    // The process ID in the name keeps two runs at the same time out of each other's logs.
    const std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("pg-clients-" + std::to_string(getpid()));
    std::filesystem::create_directories(logs);
    const auto logOf = [&](int c) { return (logs / ("client" + std::to_string(c) + ".log")).string(); };
    const std::string stop = (logs / "stop").string();
    std::vector<pid_t> pids;
    for (int c = 0; c < kClients; ++c) {
        std::vector<std::string> args{PG_CLIENT, server().connectionString(), std::to_string(c), std::to_string(kSteps),
                                      logOf(c)};
        if (live) args.insert(args.end(), {"live", stop});
        pids.push_back(spawnClient(args));
    }
    if (live) {
        // Every client is done writing before any of them looks at its rows for the last time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        // The four minutes are shared by all clients, not granted to each. When they run out the
        // stop file is still written, and the exit codes and logs below decide the result.
        for (int c = 0; c < kClients && std::chrono::steady_clock::now() < end; ++c) {
            while (!std::filesystem::exists(logOf(c) + ".done") && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ofstream(stop).flush();
    }
    for (const pid_t pid : pids) {
        // This must come before waitpid, which takes -1 to mean whichever child ends first.
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code means something only after a normal exit, so a client killed by a signal
        // fails here as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a client failed; see its log in " << logs;
    }

    std::map<std::string, std::vector<Write>> writes;  // by ID
    std::map<std::string, int> counts;
    for (int c = 0; c < kClients; ++c) {
        std::ifstream in(logs / ("client" + std::to_string(c) + ".log"));
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            // The parts are outcome, operation and ID. A refusal has its message at 3; a success
            // has four texts at 3 to 6, and an edit has the new ones at 7 to 10.
            const auto p = split(line);
            ASSERT_GE(p.size(), 3u) << line;
            counts[p[0] + " " + p[1]]++;
            ASSERT_NE(p[0], "FAILED") << line;
            if (p[0] == "REFUSED") {
                const std::string where = "the PostgreSQL server '" + server().socketDir() + ":5432'";
                EXPECT_TRUE(p.at(3) == "ADOTable1: The row was deleted by another user of " + where +
                                           " since it was read; nothing was stored." ||
                            p.at(3) ==
                                "ADOTable1: The row was changed by another user of " + where +
                                    " since it was read; nothing was stored. It now shows their change: make yours "
                                    "again if it still applies.")
                    << p.at(3);
                continue;
            }
            if (p[1] == "INSERT") {
                // An inserted row joins the starting rows with its inserted texts as first value,
                // so its chain is followed like the others. emplace keeps an existing entry and
                // reports false, which also catches an ID handed out again after a delete.
                EXPECT_TRUE(initial.emplace(p[2], join(p, 3, 4)).second) << "ID " << p[2] << " given twice";
            } else if (p[1] == "EDIT") {
                writes[p[2]].push_back({"EDIT", join(p, 3, 4), join(p, 7, 4)});
            } else {
                writes[p[2]].push_back({"DELETE", join(p, 3, 4), ""});
            }
        }
        EXPECT_EQ(lines, kSteps) << "client " << c;
    }

    std::map<std::string, Texts> final;
    for (const auto& row :
         server().rows("SELECT \"ID\", concat_ws(E'\\t', firstname, lastname, address, phone) FROM \"Table1\"")) {
        const auto bar = row.find('|');
        // Cut at the first bar only: the ID has none, while a text might.
        final[row.substr(0, bar)] = row.substr(bar + 1);
    }
    // Each row: follow the successful writes from its first value.
    std::map<std::string, Texts> model;
    for (const auto& [id, first] : initial) {
        Texts value = first;
        bool deleted = false;
        auto& chain = writes[id];
        // The logs are read client by client, so a chain is not in order of time and the search
        // starts over after each step. With value A and the writes B to C and A to B, the first
        // pass takes A to B and the second B to C. Had two clients both changed A, only one write
        // would be taken and the other would stay unused.
        for (bool moved = true; moved && !deleted;) {
            moved = false;
            for (auto& w : chain) {
                if (w.used || w.before != value) continue;
                w.used = moved = true;
                if (w.op == "DELETE")
                    deleted = true;
                else
                    value = w.after;
                break;
            }
        }
        for (const auto& w : chain)
            EXPECT_TRUE(w.used) << "ID " << id << ": a successful " << w.op << " from '" << w.before << "' was lost";
        // A deleted row is left out, so one that is still in the table makes the maps differ
        // below.
        if (!deleted) model[id] = value;
    }
    EXPECT_EQ(final, model);
    for (int c = 0; live && c < kClients; ++c) {
        std::map<std::string, Texts> shown;
        std::ifstream in(logOf(c) + ".rows");
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            shown[line.substr(0, tab)] = line.substr(tab + 1);
        }
        std::string differ;
        // Building the message may add an empty entry to shown for a missing row. The next loop
        // does not report it a second time, because final has that ID.
        for (const auto& [id, texts] : final)
            if (shown.count(id) == 0 || shown[id] != texts)
                differ += " " + id + " shown '" + shown[id] + "' stored '" + texts + "';";
        for (const auto& [id, texts] : shown)
            if (final.count(id) == 0) differ += " " + id + " shown but not stored;";
        EXPECT_TRUE(differ.empty()) << "client " << c << " does not show the server's rows:" << differ;
    }

    std::string summary;
    for (const auto& [what, n] : counts) summary += what + "=" + std::to_string(n) + " ";
    std::cout << "[ clients  ] " << summary << "final rows=" << final.size() << "\n";
    // Without a single refusal the clients never met on a row, and unbroken chains would prove
    // little. Indexing a missing key gives 0.
    EXPECT_GT(counts["REFUSED EDIT"] + counts["REFUSED DELETE"], 0) << "the clients should have collided";
    std::filesystem::remove_all(logs);
}
