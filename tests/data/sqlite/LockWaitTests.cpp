// Another program holding a database file's lock: the wait is reported in
// short steps (so the window can show it with Cancel), Cancel or the time
// limit ends it with the lock message and nothing written, and a lock let go
// during the wait lets the work through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "BackgroundLoad.h"
#include "DataError.h"
#include "TestDatabase.h"
#include "RecordedWaits.h"
#include "ErrorOf.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<Contact> kTwo = {{"Ann", "Lee", "1 Elm St", "555-1"}, {"Bob", "Stone", "2 Oak Rd", "555-2"}};

// Records what the data layer shows; answer decides each step of the box.
// Made before the connection opens.
using Reports = RecordedWaits;

struct LockedFile {
    TempFolder folder;
    fs::path file = folder.path() / "d.mdb";
    LockedFile() { createContacts(file, kTwo); }
    std::string path() const { return fs::canonical(file).string(); }
};

TEST(LockWait, CancelEndsTheWaitWithTheLockMessageAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(TADOTable&)> write;
    };
    const std::vector<Case> cases = {
        {"insert",
         [](TADOTable& t) {
             t.InsertRecord({std::nullopt, "Cy", "", "", ""});
         }},
        {"edit",
         [](TADOTable& t) {
             t.Edit();
             t.FieldByName("phone").setAsString("555-9");
             t.Post();
         }},
        {"delete", [](TADOTable& t) { t.Delete(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockedFile f;
        const std::string before = fileRowsOf(f.file);
        Reports reports;
        OpenTable o(f.file);
        o.connection.setBusyTimeoutMs(60000);
        reports.answer = [](const Reports::Report& r) { return r.waitedMs < 500; };  // the user cancels
        const auto start = Clock::now();
        std::string error;
        {
            RawDb other(f.file);
            other.exec("BEGIN EXCLUSIVE");
            error = errorOf([&] { c.write(o.table); });
            other.exec("ROLLBACK");
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the wait ran on after Cancel";
        EXPECT_EQ(error, "ADOTable1: Cannot store the change: the database file '" + f.path() +
                             "' is locked by another program.");
        ASSERT_GE(reports.waits(), 2);
        EXPECT_GE(reports.seen.front().waitedMs, 300) << "a short wait shows nothing";
        EXPECT_EQ(reports.seen.front().text,
                  "Another program holds the database file '" + f.path() + "'.\nWaiting for it to let go...");
        EXPECT_TRUE(reports.seen.back().done) << "the box stays up";
        EXPECT_EQ(fileRowsOf(f.file), before);
    }
}

TEST(LockWait, LockLetGoDuringTheWaitLetsTheWriteThrough) {
    LockedFile f;
    Reports reports;
    OpenTable o(f.file);
    o.connection.setBusyTimeoutMs(60000);
    RawDb other(f.file);
    other.exec("BEGIN IMMEDIATE");  // another writer, readers still pass
    other.exec("UPDATE Table1 SET phone = '555-0' WHERE ID = 1");
    reports.answer = [&](const Reports::Report&) {
        if (reports.waits() == 2) other.exec("COMMIT");
        return true;
    };
    o.table.InsertRecord({std::nullopt, "Cy", "Marsh", "3 Ash Ln", "555-3"});
    EXPECT_GE(reports.waits(), 2);
    EXPECT_TRUE(reports.seen.back().done);
    EXPECT_EQ(fileRowsOf(f.file), "1|Ann|Lee|1 Elm St|555-0\n2|Bob|Stone|2 Oak Rd|555-2\n3|Cy|Marsh|3 Ash Ln|555-3\n");
}

// At start-up the file is read before any window shows: the wait is
// reported there too, and Cancel ends it with the message naming the file.
TEST(LockWait, OpeningUnderALockReportsTheWaitAndCancelGivesTheMessage) {
    LockedFile f;
    RawDb other(f.file);
    other.exec("BEGIN EXCLUSIVE");
    Reports reports;
    reports.answer = [](const Reports::Report&) { return false; };
    TADOConnection connection;
    connection.setConnectionString(connectionStringFor(f.file));
    connection.setBusyTimeoutMs(60000);
    const std::string error = errorOf([&] { connection.Open(); });
    EXPECT_NE(error.find("The database file '" + f.path() + "' is locked by another program."), std::string::npos)
        << error;
    ASSERT_EQ(reports.waits(), 1);
    EXPECT_TRUE(reports.seen.back().done);

    // Let go while the table is opened: it opens with every row.
    other.exec("ROLLBACK");
    connection.Open();
    other.exec("BEGIN EXCLUSIVE");
    reports.seen.clear();
    reports.answer = [&](const Reports::Report&) {
        other.exec("ROLLBACK");
        return true;
    };
    TADOTable table;
    table.setConnection(&connection);
    table.setTableName("Table1");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(reports.waits(), 1);
    EXPECT_TRUE(reports.seen.back().done);
}

// A big table's rows are read on a thread of its own connection; while that
// waits for a lock, the opening thread is told (and can cancel), instead of
// sleeping until the thread's time limit.
TEST(LockWait, BackgroundReadWaitingForALockCanBeCancelled) {
    LockedFile f;
    RawDb other(f.file);
    other.exec("BEGIN EXCLUSIVE");
    BackgroundLoad::Plan plan;
    plan.path = f.file.string();
    plan.sql = "SELECT ID, firstname, lastname, address, phone FROM Table1";
    plan.table = "Table1";
    plan.layout = {5, 0};
    plan.busyTimeoutMs = 60000;
    plan.firstRows = 10;
    BackgroundLoad load(plan);
    std::vector<int> waited;
    const auto start = Clock::now();
    const std::string error = errorOf([&] {
        load.preview([&](int ms) {
            waited.push_back(ms);
            return ms < 400;
        });
    });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(error, "The database file '" + plan.path + "' is locked by another program.");
    // Told of the wait until the Cancel (a count made for the message may
    // meet the lock once more afterwards).
    ASSERT_FALSE(waited.empty());
    EXPECT_GE(*std::max_element(waited.begin(), waited.end()), 400);
}

}  // namespace

// A wait too short for the box still lets the window paint at every step.
TEST(LockWait, AShortWaitKeepsTheWindowPaintedAndShowsNoBox) {
    LockedFile f;
    const std::string before = fileRowsOf(f.file);
    Reports reports;
    OpenTable o(f.file);
    o.connection.setBusyTimeoutMs(200);
    const int paintsBefore = reports.quietSteps;
    std::string error;
    {
        RawDb other(f.file);
        other.exec("BEGIN EXCLUSIVE");
        error = errorOf([&] { o.table.InsertRecord({std::nullopt, "Cy", "", "", ""}); });
        other.exec("ROLLBACK");
    }
    EXPECT_NE(error.find("is locked by another program"), std::string::npos) << error;
    EXPECT_GE(reports.quietSteps - paintsBefore, 3) << "the window stood still for the whole wait";
    EXPECT_EQ(reports.waits(), 0) << "a short wait shows nothing";
    EXPECT_EQ(fileRowsOf(f.file), before);
}
