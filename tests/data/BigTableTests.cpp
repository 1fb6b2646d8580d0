// A table big enough to finish reading in the background after Open: what
// callers see must not differ from a table read in full at Open.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DataError.h"
#include "StorageGateway.h"
#include "TDataSource.h"
#include "TestDatabase.h"

namespace {

constexpr int kRows = 60000;

void createBig(const std::filesystem::path& file) {
    createContacts(file, {});
    RawDb db(file);
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
            ") INSERT INTO Table1 (firstname, lastname, address, phone) "
            "SELECT 'First' || i, 'Last' || i, i || ' Road', CASE WHEN i % 7 THEN '555-' || i END FROM n");
}

}  // namespace

TEST(BigTable, EveryRowIsThereRightAfterOpen) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createBig(file);
    OpenTable o(file);
    TADOTable& t = o.table;
    ASSERT_EQ(t.RecordCount(), kRows);
    const std::pair<int, const char*> rows[] = {{0, "First1"}, {1999, "First2000"}, {2000, "First2001"},
                                                {kRows - 1, "First60000"}};
    for (const auto& [index, first] : rows) {
        SCOPED_TRACE(index);
        EXPECT_EQ(t.CellText(index, 1), first);
        EXPECT_EQ(t.CellText(index, 0), std::to_string(index + 1));
        EXPECT_EQ(t.CellIsNull(index, 4), (index + 1) % 7 == 0);
    }
    t.Last();
    EXPECT_EQ(t.FieldByName("id").AsInteger(), kRows);
    EXPECT_EQ(t.FieldByName("address").AsString(), "60000 Road");
}

TEST(BigTable, WritesAndSearchesRightAfterOpen) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createBig(file);
    {
        OpenTable o(file);
        TADOTable& t = o.table;
        t.InsertRecord({std::nullopt, "Newest", "", "", ""});
        EXPECT_EQ(t.RecordCount(), kRows + 1);
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), kRows + 1);
        t.MoveTo(30000);
        t.Edit();
        t.FieldByName("lastname").setAsString("Changed");
        t.Post();
        t.setFilter("(firstname LIKE '%first5999%') OR (lastname LIKE '%first5999%')");
        EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{5999, 59990, 59991, 59992, 59993, 59994, 59995, 59996,
                                                             59997, 59998, 59999}));
        t.setFilter("(lastname LIKE '%changed%')");
        EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{30001}));
    }
    RawDb db(file, SQLITE_OPEN_READONLY);
    EXPECT_EQ(db.rows("SELECT count(*), max(ID) FROM Table1").front(), "60001|60001");
    EXPECT_EQ(db.rows("SELECT lastname FROM Table1 WHERE ID = 30001").front(), "Changed");
}

// The table is one state of the file: another program's insert waits for the
// reading to end and does not show, and closing mid-way lets go of the file.
TEST(BigTable, ReadsOneStateOfTheFileAndLetsGoWhenClosed) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createBig(file);
    for (int round = 0; round < 3; ++round) {
        OpenTable o(file);
        o.table.Close();
    }
    OpenTable o(file);
    RawDb other(file);
    sqlite3_busy_timeout(other.handle(), 10000);
    other.run("INSERT INTO Table1 (firstname) VALUES (?)", {"Other"});
    EXPECT_EQ(o.table.RecordCount(), kRows);
    EXPECT_EQ(o.table.CellText(kRows - 1, 1), "First60000");
    o.table.setFilter("(firstname LIKE '%other%')");
    EXPECT_EQ(o.table.RecordCount(), 0);
    o.table.Close();
    o.table.Open();  // the filter stays, so this reads in full at once
    EXPECT_EQ(visibleIds(o.table), (std::vector<std::int64_t>{kRows + 1}));
    o.table.setFilter("");
    EXPECT_EQ(o.table.RecordCount(), kRows + 1);
}

// With an owner thread to tell, the end of the read comes as one event there:
// reads before it never wait (a row not in yet reads empty), and after it
// every row is in and bound views hear RowsArrived.
TEST(BigTable, EndOfTheReadArrivesAsAnEventOnTheOwnerThread) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createBig(file);
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    setOwnerThreadPoster([&](std::function<void()> work) {
        const std::lock_guard lock(mutex);
        posted.push_back(std::move(work));
    });
    struct Unhook {
        ~Unhook() { setOwnerThreadPoster(nullptr); }
    } unhook;

    OpenTable o(file);
    TDataSource source;
    source.setDataSet(&o.table);
    std::vector<DataEvent> events;
    source.subscribe([&](DataEvent e, int) { events.push_back(e); });
    const std::string early(o.table.CellText(kRows - 1, 1));
    EXPECT_TRUE(early.empty() || early == "First60000") << early;

    std::function<void()> work;
    for (int i = 0; i < 30000 && !work; ++i) {
        {
            const std::lock_guard lock(mutex);
            if (!posted.empty()) work = posted.front();
        }
        if (!work) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(work) << "the end of the read was never posted";
    work();
    EXPECT_EQ(events, std::vector<DataEvent>{DataEvent::RowsArrived});
    EXPECT_EQ(o.table.CellText(kRows - 1, 1), "First60000");
    const std::lock_guard lock(mutex);
    EXPECT_EQ(posted.size(), 1u);
}

// A filter typed while the rows still arrive is checked at once and applied
// when the read's end is heard of; a rejected one changes nothing.
TEST(BigTable, FilterSetDuringTheReadAppliesWhenItEnds) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createBig(file);
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    setOwnerThreadPoster([&](std::function<void()> work) {
        const std::lock_guard lock(mutex);
        posted.push_back(std::move(work));
    });
    struct Unhook {
        ~Unhook() { setOwnerThreadPoster(nullptr); }
    } unhook;

    OpenTable o(file);
    TADOTable& t = o.table;
    const std::string wanted = "(firstname LIKE '%first5999%') OR (lastname LIKE '%first5999%')";
    EXPECT_THROW(t.setFilter("(firstname LIKE '%a%b%')"), EDatabaseError);
    t.setFilter(wanted);
    EXPECT_EQ(t.Filter(), wanted);
    EXPECT_EQ(t.RecordCount(), kRows) << "the filter must wait for the rows, not the window for the read";

    std::function<void()> work;
    for (int i = 0; i < 30000 && !work; ++i) {
        {
            const std::lock_guard lock(mutex);
            if (!posted.empty()) work = posted.front();
        }
        if (!work) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(work) << "the end of the read was never posted";
    work();
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{5999, 59990, 59991, 59992, 59993, 59994, 59995, 59996,
                                                         59997, 59998, 59999}));
    EXPECT_EQ(t.CurrentIndex(), 0);
}
