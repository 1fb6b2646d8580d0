// A writer killed at random moments: the file must always open, pass the
// integrity check and hold exactly the writes the writer was told had
// returned, with at most the one in flight either fully there or absent.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "ContactTable.h"
#include "DataError.h"
#include "Support.h"

using namespace robust;

namespace {

constexpr int kKills = 200;

using Rows = std::map<std::int64_t, Texts>;

// The file as the program sees it: opened and walked through the data layer.
Rows rowsThroughDataLayer(const fs::path& folder) {
    InFolder in(folder);
    ContactTable contacts(kProgramConnection);
    const TADOTable& table = contacts.table;
    Rows rows;
    for (int i = 0; i < table.RecordCount(); ++i) {
        Texts texts;
        for (int f = 0; f < 4; ++f) texts[f] = std::string(table.CellText(i, f + 1));
        rows[std::stoll(std::string(table.CellText(i, 0)))] = texts;
    }
    return rows;
}

struct Intent {
    char op;
    std::int64_t id;
    Texts old, fresh;
};

struct Tally {
    long returned = 0, inFlightStored = 0, inFlightDropped = 0, killedBeforeWriting = 0;
};

// Applies what the log says returned; settles the one write in flight by
// looking at the file, which must hold it whole or not at all.
void replay(const std::vector<std::string>& lines, const Rows& file, Rows& model, Tally& tally) {
    std::optional<Intent> pending;
    for (const auto& line : lines) {
        const auto p = splitTabs(line);
        if (p[0] == "B" && p.size() == 12) {
            pending = Intent{p[2][0], std::stoll(p[3]), {p[4], p[5], p[6], p[7]}, {p[8], p[9], p[10], p[11]}};
        } else if (p[0] == "R" && pending) {
            const std::int64_t id = std::stoll(p[2]);
            if (pending->op == 'I')
                model[id] = pending->fresh;
            else if (pending->op == 'U')
                model[id] = pending->fresh;
            else
                model.erase(id);
            ++tally.returned;
            pending.reset();
        } else {
            ADD_FAILURE() << "unexpected log line: " << line;
        }
    }
    if (!pending) {
        ++tally.killedBeforeWriting;
        return;
    }
    bool stored = false;
    if (pending->op == 'I') {
        for (const auto& [id, texts] : file)
            if (texts == pending->fresh && !model.count(id)) {
                model[id] = texts;
                stored = true;
            }
    } else if (pending->op == 'U') {
        const auto it = file.find(pending->id);
        if (it != file.end() && it->second == pending->fresh) {
            model[pending->id] = pending->fresh;
            stored = true;
        }
    } else if (!file.count(pending->id)) {
        model.erase(pending->id);
        stored = true;
    }
    ++(stored ? tally.inFlightStored : tally.inFlightDropped);
}

std::string describeDifference(const Rows& expected, const Rows& actual) {
    for (const auto& [id, texts] : expected) {
        const auto it = actual.find(id);
        if (it == actual.end()) return "row " + std::to_string(id) + " is missing";
        if (it->second != texts) return "row " + std::to_string(id) + " holds " + it->second[0] + " not " + texts[0];
    }
    for (const auto& [id, texts] : actual)
        if (!expected.count(id)) return "row " + std::to_string(id) + " (" + texts[0] + ") should not be there";
    return "";
}

// Waits until the log says that many writes returned, so every run kills a
// writer that got going, however slow the machine.
void waitForReturnedWrites(const fs::path& log, int writes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto returned = [&] {
        int count = 0;
        for (const auto& line : readLines(log)) count += line.rfind("R\t", 0) == 0;
        return count;
    };
    while (returned() < writes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(CrashSafety, KilledWriterLeavesExactlyTheWritesThatReturned) {
    TempDir dir("robust-crash");
    createContacts(dir.file(), 30);
    Rows model = fileRows(dir.file());
    const fs::path log = dir.path() / "writer.log";
    std::mt19937 rng(7);
    Tally tally;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t pid =
            spawn({ROBUST_WORKER, "loop", dir.path(), std::to_string(kill + 1), std::to_string(kill * 1000000L), log});
        // Kill at a random moment once the writer has got going: how long it
        // takes to start or to write (sanitizers, a loaded machine) must not decide it.
        waitForReturnedWrites(log, 1 + static_cast<int>(rng() % 3));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status << " (kill " << kill << ")";

        Rows file;
        try {
            file = rowsThroughDataLayer(dir.path());
        } catch (const EDatabaseError& e) {
            FAIL() << "kill " << kill << ": the file no longer opens: " << e.what();
        }
        ASSERT_EQ(integrityCheck(dir.file()), "ok") << "kill " << kill;
        replay(readLines(log), file, model, tally);
        fs::remove(log);
        const std::string difference = describeDifference(model, file);
        ASSERT_EQ(difference, "") << "kill " << kill;
    }
    std::cout << "crash safety: " << kKills << " kills survived, " << tally.returned << " writes returned, in flight "
              << tally.inFlightStored << " stored / " << tally.inFlightDropped << " dropped, "
              << tally.killedBeforeWriting << " killed between writes\n";
    EXPECT_GT(tally.returned, kKills) << "the writer hardly wrote before being killed";
    EXPECT_GT(tally.inFlightStored + tally.inFlightDropped, kKills / 4) << "few kills hit a write in flight";
}

}  // namespace
