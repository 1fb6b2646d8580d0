// A table big enough to finish reading in the background after Open: what
// callers see must not differ from a table read in full at Open.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DamagedRecord.h"
#include "PostedWork.h"
#include "DataError.h"
#include "ErrorOf.h"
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

std::vector<std::int64_t> idRange(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = from; id <= to; ++id) ids.push_back(id);
    return ids;
}

std::string search(const std::string& text) {
    return "(firstname LIKE '%" + text + "%') OR (lastname LIKE '%" + text + "%')";
}

}  // namespace

TEST(BigTable, EveryRowIsThereRightAfterOpen) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createBig(file);
    OpenTable o(file);
    TADOTable& t = o.table;
    ASSERT_EQ(t.RecordCount(), kRows);
    const std::pair<int, const char*> rows[] = {
        {0, "First1"}, {1999, "First2000"}, {2000, "First2001"}, {kRows - 1, "First60000"}};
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
    PostedWork posted;
    OpenTable o(file);
    TDataSource source;
    source.setDataSet(&o.table);
    std::vector<DataEvent> events;
    const Subscription listening = source.subscribe([&](DataEvent e, int) { events.push_back(e); });
    const std::string early(o.table.CellText(kRows - 1, 1));
    EXPECT_TRUE(early.empty() || early == "First60000") << early;

    ASSERT_TRUE(posted.runEndOfRead()) << "the end of the read was never posted";
    EXPECT_EQ(events, std::vector<DataEvent>{DataEvent::RowsArrived});
    EXPECT_EQ(o.table.CellText(kRows - 1, 1), "First60000");
    EXPECT_EQ(posted.count(), 1u);
}

// A search typed while the rows still arrive applies at once to the rows
// read so far, with the first visible row current; rows that arrive later
// join at the end when they match, and the current row stays where the user
// put it. Without anyone to hear of the read's end, the search waits for it.
TEST(BigTable, SearchDuringTheReadAppliesAtOnceAndGrowsAsRowsArrive) {
    for (const bool eventLoop : {true, false}) {
        SCOPED_TRACE(eventLoop ? "with an event loop" : "without one");
        TempFolder folder;
        const auto file = folder.path() / "d.mdb";
        createBig(file);
        std::optional<PostedWork> posted;
        if (eventLoop) posted.emplace();
        OpenTable o(file);
        TADOTable& t = o.table;
        TDataSource source;
        source.setDataSet(&t);
        std::vector<DataEvent> events;
        const Subscription listening = source.subscribe([&](DataEvent e, int) { events.push_back(e); });
        t.MoveTo(3);
        EXPECT_THROW(t.setFilter("(firstname LIKE '%a%b%')"), EDatabaseError);
        EXPECT_EQ(t.CurrentIndex(), 3);

        t.setFilter(search("first199"));
        std::vector<std::int64_t> early = idRange(1990, 1999);
        early.insert(early.begin(), 199);
        std::vector<std::int64_t> all = early;
        const auto later = idRange(19900, 19999);
        all.insert(all.end(), later.begin(), later.end());
        EXPECT_EQ(visibleIds(t), eventLoop ? early : all);
        EXPECT_EQ(t.CurrentIndex(), 0);
        t.MoveTo(5);
        if (eventLoop) {
            events.clear();
            ASSERT_TRUE(posted->runEndOfRead());
            EXPECT_EQ(events, std::vector<DataEvent>{DataEvent::RowsArrived});
        }
        EXPECT_EQ(visibleIds(t), all);
        EXPECT_EQ(t.CurrentIndex(), 5);
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1994);
        t.setFilter(search("first5999"));
        EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{5999, 59990, 59991, 59992, 59993, 59994, 59995, 59996,
                                                            59997, 59998, 59999}));
        EXPECT_EQ(t.CurrentIndex(), 0);
    }
}

// Row 59,000 of 60,000 damaged: the file opens and counts every row, and the
// read fails only when it reaches that row. The table then holds the rows
// before it, reads never go past them, whoever waits for the rows hears why
// (the end of the read tells it once when nobody waited), and every write is
// refused without touching the file.
TEST(BigTable, DamagedRowFarFromTheStartEndsTheReadWithTheRowsBeforeIt) {
    constexpr int kArrived = 58999;
    for (const bool eventLoop : {true, false}) {
        SCOPED_TRACE(eventLoop ? "with an event loop" : "without one");
        TempFolder folder;
        const auto file = folder.path() / "Database1.mdb";
        createBig(file);
        damageRecordHeader(file.string(), "First59000");
        std::ifstream in(file, std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        std::optional<PostedWork> posted;
        if (eventLoop) posted.emplace();
        OpenTable o(file);
        TADOTable& t = o.table;
        std::vector<std::string> told;
        t.setOnLoadFailed([&](const std::string& message) { told.push_back(message); });
        EXPECT_EQ(t.RecordCount(), kRows);

        std::string failure;
        if (eventLoop) {
            t.setFilter(search("first599"));
            ASSERT_TRUE(posted->runEndOfRead());
            ASSERT_EQ(told.size(), 1u);
            failure = told.front();
        } else {
            // The last row by count never arrives: reading it waits, then fails.
            t.Last();
            failure = errorOf([&] { t.FieldByName("firstname").AsString(); });
            EXPECT_TRUE(told.empty());
            t.setFilter(search("first599"));
        }
        for (const char* part : {"ADOTable1: ", "58999 of the table's 60000 rows", "Database1.mdb' is damaged",
                                 "sqlite3 Database1.mdb \".recover\""})
            EXPECT_NE(failure.find(part), std::string::npos) << part << " in " << failure;
        EXPECT_NE(failure.find(file.string()), std::string::npos) << failure;
        // A search shows the rows that arrived, typed before the failure or after.
        std::vector<std::int64_t> found = idRange(5990, 5999);
        found.insert(found.begin(), 599);
        EXPECT_EQ(visibleIds(t), found);
        t.setFilter("");
        EXPECT_EQ(t.RecordCount(), kArrived);
        t.Last();
        EXPECT_EQ(t.FieldByName("firstname").AsString(), "First58999");
        EXPECT_EQ(t.CellText(kArrived, 1), "");
        EXPECT_EQ(errorOf([&] { t.WaitForAllRows(); }), failure);
        EXPECT_EQ(told.size(), eventLoop ? 1u : 0u);

        const std::string refused =
            "ADOTable1: Changes are refused because the table could not be read in full; "
            "nothing was stored. " +
            failure.substr(std::string("ADOTable1: ").size());
        EXPECT_EQ(errorOf([&] { t.InsertRecord({std::nullopt, "New", "", "", ""}); }), refused);
        EXPECT_EQ(errorOf([&] {
                      t.Edit();
                      t.FieldByName("lastname").setAsString("Changed");
                      t.Post();
                  }),
                  refused);
        EXPECT_EQ(t.State(), TDataSetState::Browse);
        EXPECT_EQ(errorOf([&] { t.Delete(); }), refused);
        EXPECT_EQ(t.RecordCount(), kArrived);
        o.table.Close();
        o.connection.Close();
        std::ifstream again(file, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(after == before) << "the damaged file was changed";
    }
}

namespace {

// Every tenth row deleted: the row IDs still run from 1 to kRows.
constexpr int kHeld = kRows - kRows / 10;

void createBigWithGaps(const std::filesystem::path& file) {
    createBig(file);
    RawDb(file).exec("DELETE FROM Table1 WHERE ID % 10 = 5");
}

}  // namespace

// While the rows arrive the table may be counted from above (by the span of
// its row IDs); when the read ends the view shrinks to the rows that came,
// and a cursor on a row that never was reads the last one that is.
TEST(BigTable, RowsCountedFromAboveShrinkToThoseThatCame) {
    for (const bool eventLoop : {true, false}) {
        SCOPED_TRACE(eventLoop ? "with an event loop" : "without one");
        TempFolder folder;
        const auto file = folder.path() / "d.mdb";
        createBigWithGaps(file);
        std::optional<PostedWork> posted;
        if (eventLoop) posted.emplace();
        OpenTable o(file);
        TADOTable& t = o.table;
        t.Last();
        if (eventLoop) {
            ASSERT_TRUE(posted->runEndOfRead());
        }
        EXPECT_EQ(t.FieldByName("firstname").AsString(), "First60000");
        EXPECT_EQ(t.RecordCount(), kHeld);
        EXPECT_EQ(t.CurrentIndex(), kHeld - 1);
        EXPECT_EQ(t.CellText(kHeld - 1, 1), "First60000");
        EXPECT_EQ(t.CellText(kHeld, 1), "");
        t.setFilter(search("first6000"));
        EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{6000, 60000}));
    }
}

// A read that fails tells how many rows the table holds, counted after it
// stopped, not the span of the row IDs; when the damage stops the count too,
// it tells only how many came. Either way the rows before the damage stay.
TEST(BigTable, AFailedReadTellsHowManyRowsTheTableHolds) {
    struct Case {
        const char* name;
        void (*damage)(const std::string& file, const std::string& firstText);
        int arrived;  // 0: wherever the damaged page starts
        std::string told;
    };
    const Case cases[] = {
        {"a damaged row", damageRecordHeader, kHeld - 901, "Only 53099 of the table's 54000 rows could be read."},
        {"a damaged page", damagePageHolding, 0, "Only the first {arrived} rows of the table could be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder.path() / "Database1.mdb";
        createBigWithGaps(file);
        c.damage(file.string(), "First59000");
        OpenTable o(file);
        TADOTable& t = o.table;
        const std::string failure = errorOf([&] { t.WaitForAllRows(); });
        const int arrived = t.RecordCount();
        if (c.arrived) {
            EXPECT_EQ(arrived, c.arrived);
        }
        EXPECT_GT(arrived, 2000);
        EXPECT_LT(arrived, kHeld - 901 + 1);
        std::string told = c.told;
        if (const auto at = told.find("{arrived}"); at != std::string::npos)
            told.replace(at, 9, std::to_string(arrived));
        EXPECT_EQ(failure.rfind("ADOTable1: " + told + " The database file '" + file.string() + "' is damaged", 0), 0u)
            << failure;
        t.Last();
        const auto last = t.FieldByName("firstname").AsString();
        EXPECT_EQ(last, "First" + std::to_string(t.FieldByName("ID").AsInteger())) << last;
    }
}
