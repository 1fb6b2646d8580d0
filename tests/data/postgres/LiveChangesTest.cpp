// Two connections on one table set up by the administrator's script: what
// one stores shows in the other by itself, its search and current row kept;
// a table without the announcing triggers shows others' changes on Refresh;
// the listener comes back after the server went away and reads what it missed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "ContactTable.h"
#include "DataError.h"
#include "ErrorOf.h"
#include "PostedWork.h"
#include "ServerTest.h"

using pgtest::ServerTest;

namespace {

using Clock = std::chrono::steady_clock;

// The visible rows as "ID|first|last", read without moving the cursor.
std::vector<std::string> visibleRows(const TADOTable& t) {
    std::vector<std::string> rows;
    for (int i = 0; i < t.RecordCount(); ++i) {
        std::string row(t.CellText(i, 0));
        for (int f = 1; f <= 2; ++f) row += "|" + std::string(t.CellText(i, f));
        rows.push_back(row);
    }
    return rows;
}

bool moveToId(TADOTable& t, int id) {
    for (int i = 0; i < t.RecordCount(); ++i) {
        if (t.CellText(i, 0) == std::to_string(id)) {
            t.MoveTo(i);
            return true;
        }
    }
    return false;
}

// Runs the posted work until ready() holds or the time is up; the ms it took.
std::optional<long> msUntil(PostedWork& posted, const std::function<bool()>& ready, int limitMs) {
    const auto start = Clock::now();
    for (;;) {
        posted.runPosted();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (ready()) return ms;
        if (ms > limitMs) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class LiveChanges : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server().createContacts({{"Ann", "Lee", "1 Road", "555"},
                                 {"Bo", "Ng", std::nullopt, "556"},
                                 {"Cy", "Lee", "3 Road", "557"},
                                 {"Di", "Ma", "4 Road", "558"}});
        // The writer first: only the watching table's connection is opened
        // while the stand-in event loop is installed.
        writer = std::make_unique<ContactTable>(server().connectionString());
        posted = std::make_unique<PostedWork>();
    }
    void TearDown() override {
        watcher.reset();
        posted.reset();
        writer.reset();
    }
    void watch(const std::string& connectionString) { watcher = std::make_unique<ContactTable>(connectionString); }

    std::unique_ptr<ContactTable> writer;
    std::unique_ptr<PostedWork> posted;
    std::unique_ptr<ContactTable> watcher;
};

}  // namespace

// The watcher reaches the server through a service file, as a user's
// settings would: its listener must connect the same way.
TEST_F(LiveChanges, EachChangeShowsWithinTwoSecondsWithSearchAndCurrentRowKept) {
    pgtest::ServiceFile service("[contacts]\nhost=" + server().socketDir() +
                                "\nport=" + std::to_string(server().port()) + "\ndbname=contacts\nuser=tester\n");
    watch("Provider=PostgreSQL;Service=contacts");
    TADOTable& seen = watcher->table;
    TADOTable& t = writer->table;
    seen.setFilter("lastname LIKE '%e%'");
    ASSERT_TRUE(moveToId(seen, 3));
    const auto edit = [&](int id, const char* field, const std::string& text) {
        moveToId(t, id);
        t.Edit();
        t.FieldByName(field).setAsString(text);
        t.Post();
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> rows;
        int current;
    };
    const Step steps[] = {
        {"insert a matching row",
         [&] {
             t.InsertRecord({std::nullopt, "Ed", "Lee", "5 Road", "559"});
         },
         {"1|Ann|Lee", "3|Cy|Lee", "5|Ed|Lee"},
         3},
        {"edit a visible row",
         [&] { edit(1, "firstname", "Ann-Marie 😀"); },
         {"1|Ann-Marie 😀|Lee", "3|Cy|Lee", "5|Ed|Lee"},
         3},
        {"edit a hidden row so that it matches",
         [&] { edit(2, "lastname", "Neel"); },
         {"1|Ann-Marie 😀|Lee", "2|Bo|Neel", "3|Cy|Lee", "5|Ed|Lee"},
         3},
        {"edit a visible row so that it no longer matches",
         [&] { edit(5, "lastname", "Ng"); },
         {"1|Ann-Marie 😀|Lee", "2|Bo|Neel", "3|Cy|Lee"},
         3},
        {"delete another row",
         [&] {
             moveToId(t, 1);
             t.Delete();
         },
         {"2|Bo|Neel", "3|Cy|Lee"},
         3},
        {"delete the current row: the next one takes its place",
         [&] {
             moveToId(t, 2);
             t.Delete();
             moveToId(t, 3);
             t.Delete();
             t.InsertRecord({std::nullopt, "Fay", "Lee", std::nullopt, std::nullopt});
         },
         {"6|Fay|Lee"},
         6},
    };
    for (const Step& step : steps) {
        step.act();
        const auto ms = msUntil(
            *posted, [&] { return visibleRows(seen) == step.rows; }, 2000);
        ASSERT_TRUE(ms) << step.what << ": the watcher shows " << ::testing::PrintToString(visibleRows(seen));
        EXPECT_EQ(seen.FieldByName("ID").AsInteger(), step.current) << step.what;
        EXPECT_EQ(seen.Filter(), "lastname LIKE '%e%'");
    }
}

TEST_F(LiveChanges, ATableWithoutTheTriggersShowsOthersChangesOnRefresh) {
    server().exec(
        "DROP TRIGGER table1_inserted ON \"Table1\"; DROP TRIGGER table1_updated ON \"Table1\"; "
        "DROP TRIGGER table1_deleted ON \"Table1\";");
    watch(server().connectionString());
    writer->table.InsertRecord({std::nullopt, "Ed", "Lee", std::nullopt, std::nullopt});
    moveToId(writer->table, 2);
    writer->table.Delete();
    EXPECT_FALSE(msUntil(
        *posted, [&] { return watcher->table.RecordCount() != 4; }, 1000));

    watcher->table.Refresh();
    posted->runPosted();  // the re-read is taken as posted work, as under the event loop
    EXPECT_EQ(visibleRows(watcher->table), (std::vector<std::string>{"1|Ann|Lee", "3|Cy|Lee", "4|Di|Ma", "5|Ed|Lee"}));
}

// Down: the table says it is offline and a write says nothing was stored.
// Back: the listener connects by itself, reads what changed meanwhile, and
// the next change shows as before.
TEST_F(LiveChanges, TheListenerComesBackAfterTheServerWasAwayAndReadsWhatItMissed) {
    watch(server().connectionString());
    TADOTable& seen = watcher->table;
    ASSERT_TRUE(msUntil(
        *posted, [&] { return seen.Online(); }, 2000));

    server().stop();
    ASSERT_TRUE(msUntil(
        *posted, [&] { return !seen.Online(); }, 5000))
        << "the listener did not notice";
    const std::string refused = errorOf([&] { writer->table.InsertRecord({std::nullopt, "No", "One", {}, {}}); });
    EXPECT_EQ(refused.rfind("ADOTable1: Working offline: the PostgreSQL server '" + server().socketDir(), 0), 0u)
        << refused;
    EXPECT_NE(refused.find("nothing was stored"), std::string::npos) << refused;

    server().start();
    // Made before the listener is back: no announcement reaches it.
    server().exec("UPDATE \"Table1\" SET firstname = 'Bob' WHERE \"ID\" = 2; DELETE FROM \"Table1\" WHERE \"ID\" = 4");
    const auto back = msUntil(
        *posted,
        [&] {
            return seen.Online() && visibleRows(seen) == std::vector<std::string>{"1|Ann|Lee", "2|Bob|Ng", "3|Cy|Lee"};
        },
        40000);
    ASSERT_TRUE(back) << ::testing::PrintToString(visibleRows(seen));

    writer->table.InsertRecord({std::nullopt, "Ed", "Lee", std::nullopt, std::nullopt});
    EXPECT_TRUE(msUntil(
        *posted, [&] { return seen.RecordCount() == 4; }, 2000));
}

// A table closed while its listener waits to connect again closes at once.
TEST_F(LiveChanges, ClosingWhileTheServerIsAwayDoesNotWait) {
    watch(server().connectionString());
    server().stop();
    ASSERT_TRUE(msUntil(
        *posted, [&] { return !watcher->table.Online(); }, 5000));
    const auto start = Clock::now();
    watcher.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
    server().start();
}
