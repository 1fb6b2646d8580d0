// Two processes writing the same rows of one file, and writes that meet a
// lock held by someone else.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <set>
#include <thread>

#include "DataError.h"
#include "Support.h"
#include "TADOConnection.h"
#include "TADOTable.h"

using namespace robust;

namespace {

// Per process; 5000 each keeps the pair well under a minute here.
constexpr long kSteps = 5000;
// Few rows against thousands of steps make both processes hit the same row, which the test
// requires through its conflict count.
constexpr int kSeedRows = 60;

// What the two logs say happened, merged per row.
struct History {
    std::map<std::int64_t, Texts> start;  // seeded or inserted
    // Each pair holds the texts an update replaced, then the texts it stored.
    std::map<std::int64_t, std::vector<std::pair<Texts, Texts>>> updates;
    std::map<std::int64_t, std::vector<Texts>> deletes;
    std::vector<Texts> failedWrites;  // what an insert or update would have stored
    long writes = 0, conflicts = 0, lockFailures = 0;
    // Collected instead of reported at once, so the test can limit how many it prints; empty means
    // all is well.
    std::vector<std::string> problems;
};

// at throws on a line with too few fields, so a truncated entry cannot pass unnoticed.
Texts textsAt(const std::vector<std::string>& parts, std::size_t first) {
    return {parts.at(first), parts.at(first + 1), parts.at(first + 2), parts.at(first + 3)};
}

void readLog(const fs::path& log, const fs::path& file, History& h) {
    for (const auto& line : readLines(log)) {
        if (line.empty()) continue;
        const auto parts = splitTabs(line);
        // An F line has the operation in field 1, where stoll would throw, so failures get no ID.
        const std::int64_t id = line[0] != 'F' && parts.size() > 1 ? std::stoll(parts[1]) : 0;
        switch (line[0]) {
        case 'I':
            ++h.writes;
            // start also holds the seeded rows and keeps deleted ones, so an insert that is given
            // any ID used earlier is reported.
            if (!h.start.emplace(id, textsAt(parts, 2)).second) h.problems.push_back("ID given twice: " + line);
            break;
        case 'U':
            ++h.writes;
            h.updates[id].emplace_back(textsAt(parts, 2), textsAt(parts, 6));
            break;
        case 'D':
            ++h.writes;
            h.deletes[id].push_back(textsAt(parts, 2));
            break;
        case 'F': {
            const std::string& message = parts.back();
            const std::string op = parts.at(1);
            if (message.find(kChangedMessage) != std::string::npos && op != "I" && op != "O") {
                ++h.conflicts;
            } else if (message.find(kLockedMessage) != std::string::npos &&
                       message.find(file.string()) != std::string::npos) {
                // A lock failure counts as clear only if its message also names the file.
                ++h.lockFailures;
            } else {
                h.problems.push_back("unclear failure: " + line);
            }
            // Kept so that checkFinalState can look for them among the states the rows went
            // through.
            if (op == "I" || op == "U") h.failedWrites.push_back(textsAt(parts, 3));
            break;
        }
        default: h.problems.push_back("unreadable log line: " + line);
        }
    }
}

std::string show(const Texts& t) { return t[0] + "|" + t[1] + "|" + t[2] + "|" + t[3]; }

// Every successful write names the state it replaced. Following those links
// from each row's first state must use every update exactly once and end at
// what the file holds; two updates from one state mean one was lost.
void checkFinalState(History& h, const std::map<std::int64_t, Texts>& final) {
    // Gathers IDs from all three maps, so a row that was updated or deleted without a known start
    // is still examined.
    std::set<std::int64_t> ids;
    for (const auto& [id, _] : h.start) ids.insert(id);
    for (const auto& [id, _] : h.updates) ids.insert(id);
    for (const auto& [id, _] : h.deletes) ids.insert(id);
    std::set<Texts> everStored;
    for (const std::int64_t id : ids) {
        const std::string row = "row " + std::to_string(id) + ": ";
        if (!h.start.count(id)) {
            h.problems.push_back(row + "written but never inserted");
            continue;
        }
        // Maps each replaced state to its successor. From start A, the updates A to B and B to C
        // lead to C with used = 2; a further A to D finds A taken and is reported as a lost write.
        std::map<Texts, Texts> next;
        for (const auto& [from, to] : h.updates[id])
            if (!next.emplace(from, to).second)
                h.problems.push_back(row + "two updates both replaced " + show(from) + " (one was lost)");
        Texts state = h.start[id];
        std::size_t used = 0;
        everStored.insert(state);
        // The bound ends the walk if a row returns to an earlier state: A to B to A would circle
        // for ever, but stops at used = 3 for 2 updates and is reported below. The check therefore
        // relies on a row never holding the same texts twice.
        for (auto it = next.find(state); it != next.end() && used <= next.size(); it = next.find(state)) {
            state = it->second;
            everStored.insert(state);
            ++used;
        }
        if (used != h.updates[id].size()) h.problems.push_back(row + "an update replaced a state the row never had");
        const auto& deletes = h.deletes[id];
        const auto inFile = final.find(id);
        if (deletes.size() > 1) h.problems.push_back(row + "deleted twice");
        if (!deletes.empty()) {
            // A delete also logs the texts it removed, which must be the last state of the chain;
            // otherwise it removed a change it had not seen.
            if (deletes.front() != state) h.problems.push_back(row + "deleted while holding " + show(state));
            if (inFile != final.end()) h.problems.push_back(row + "deleted but still in the file");
        } else if (inFile == final.end()) {
            h.problems.push_back(row + "missing from the file; last write was " + show(state));
        } else if (inFile->second != state) {
            h.problems.push_back(row + "holds " + show(inFile->second) + ", last write was " + show(state));
        }
    }
    for (const auto& [id, texts] : final)
        if (!h.start.count(id)) h.problems.push_back("row " + std::to_string(id) + " was never reported stored");
    // everStored spans all rows, so this relies on writes having distinct texts: a failed write
    // equal to another row's stored texts would be reported.
    for (const auto& texts : h.failedWrites)
        if (everStored.count(texts)) h.problems.push_back("a failed write was stored: " + show(texts));
}

TEST(TwoPrograms, InterleavedWritesLoseNothingAndOverwriteNothing) {
    TempDir dir("robust-two");
    createContacts(dir.file(), kSeedRows);
    History h;
    // The seeded rows appear in neither log, so their first states are entered here.
    for (int r = 1; r <= kSeedRows; ++r) h.start[r] = seedTexts(r);

    const fs::path go = dir.path() / "go";
    const fs::path logA = dir.path() / "a.log", logB = dir.path() / "b.log";
    const pid_t a = spawn({ROBUST_WORKER, "mix", dir.path(), "A", "11", std::to_string(kSteps), logA, go});
    const pid_t b = spawn({ROBUST_WORKER, "mix", dir.path(), "B", "23", std::to_string(kSteps), logB, go});
    // Created only after both processes have been spawned with its path; the temporary stream
    // closes the file at the end of this statement.
    std::ofstream(go).put('\n');
    // Waits for both before checking either, so a failure of the first does not leave the second
    // running.
    const int statusA = waitFor(a), statusB = waitFor(b);
    ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << "status " << statusA;
    ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << "status " << statusB;

    EXPECT_EQ(integrityCheck(dir.file()), "ok");
    readLog(logA, dir.file(), h);
    // Both logs must be read before the check, because the updates of one row can alternate
    // between the processes.
    readLog(logB, dir.file(), h);
    checkFinalState(h, fileRows(dir.file()));

    std::cout << "two programs: " << h.writes << " writes returned, " << h.conflicts << " conflicting edits refused, "
              << h.lockFailures << " lock time-outs\n";
    EXPECT_GT(h.conflicts, 0) << "the two programs never wrote the same row";
    // The two processes take 2 * kSteps steps together, so more than half of them must end in a
    // write.
    EXPECT_GT(h.writes, kSteps) << "most writes failed";
    for (std::size_t i = 0; i < std::min<std::size_t>(h.problems.size(), 20); ++i) ADD_FAILURE() << h.problems[i];
}

// An open table on a file whose lock the test itself holds.
struct LockedFile : ::testing::Test {
    // Members are destroyed in reverse order: the table goes before the connection it uses, and
    // the directory last.
    TempDir dir{"robust-lock"};
    TADOConnection connection;
    TADOTable table;

    void SetUp() override {
        createContacts(dir.file(), 5);
        connection.setConnectionString("Data Source=" + dir.file().string());
        // Short enough to run out during a test; the first test measures its wait against this
        // value.
        connection.setBusyTimeoutMs(300);
        table.setConnection(&connection);
        table.setTableName("Table1");
        connection.Open();
        table.Open();
    }
};

TEST_F(LockedFile, WriteWaitsForTheBusyTimeoutThenFailsClearlyAndLaterSucceeds) {
    // Each write runs twice, once against the lock and once after it is gone, so it has to
    // position the table itself.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"insert",
         [&] {
             table.InsertRecord({std::nullopt, "Ann", "Lee", "1 Road", "555"});
         }},
        {"edit",
         [&] {
             table.First();
             table.Edit();
             table.FieldByName("phone").setAsString("changed");
             table.Post();
         }},
        {"delete",
         [&] {
             table.Last();
             table.Delete();
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        const auto before = fileRows(dir.file());
        const int count = table.RecordCount();
        {
            RawDb other(dir.file());
            // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait until the first
            // statement that needs it.
            other.exec("BEGIN EXCLUSIVE");
            const auto started = std::chrono::steady_clock::now();
            try {
                write();
                ADD_FAILURE() << "the write went through a held lock";
            } catch (const EDatabaseError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(kLockedMessage), std::string::npos) << message;
                EXPECT_NE(message.find(dir.file().string()), std::string::npos) << message;
            }
            // Slightly under the 300 ms timeout, to leave room for timer rounding.
            EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250))
                << "gave up without waiting";
            // The lock has to go before fileRows opens the file below.
            other.exec("ROLLBACK");
        }
        EXPECT_EQ(fileRows(dir.file()), before);
        // A refused edit or insert must not leave the table in an editing state, from which the
        // retry would start.
        EXPECT_EQ(table.State(), TDataSetState::Browse);
        EXPECT_EQ(table.RecordCount(), count);
        write();  // the same write, now unhindered
        EXPECT_NE(fileRows(dir.file()), before);
    }
}

TEST_F(LockedFile, WriteSucceedsWhenTheLockIsReleasedWithinTheTimeout) {
    // Far longer than the 200 ms for which the lock is held, so the insert has time to get
    // through.
    connection.setBusyTimeoutMs(10000);
    // Without this signal the insert could run before the thread has the lock, and the test would
    // pass without any waiting.
    std::promise<void> locked;
    std::thread holder([&] {
        RawDb other(dir.file());
        other.exec("BEGIN EXCLUSIVE");
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    locked.get_future().wait();
    EXPECT_NO_THROW(table.InsertRecord({std::nullopt, "Bo", "Ek", "2 Lane", "556"}));
    // Destroying a thread that was not joined ends the program; EXPECT_NO_THROW above makes sure
    // an exception cannot skip this line.
    holder.join();
    EXPECT_EQ(fileRows(dir.file()).size(), 6u);
}

TEST_F(LockedFile, OpeningWhileLockedFailsClearly) {
    // SetUp has already opened the table, so it is closed first to make Open meet the lock.
    table.Close();
    RawDb other(dir.file());
    other.exec("BEGIN EXCLUSIVE");
    try {
        table.Open();
        ADD_FAILURE() << "opened through a held lock";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(kLockedMessage), std::string::npos) << e.what();
    }
    other.exec("ROLLBACK");
    // The same table object must be usable again after the failed open.
    EXPECT_NO_THROW(table.Open());
    EXPECT_EQ(table.RecordCount(), 5);
}

}  // namespace
