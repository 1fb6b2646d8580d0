// Two programs on one file: what the other stores shows in this one's table
// by itself, without losing the user's place, filter or pending edit.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DataError.h"
#include "ErrorOf.h"
#include "PostedWork.h"
#include "TestDatabase.h"

namespace {

const std::vector<Contact> kPeople = {
    {"Ann", "Alder", "1 Ash Road", "555-1"},  {"Bob", "Birch", "2 Bay Road", "555-2"},
    {"Cid", "Cedar", "3 Cove Road", "555-3"}, {"Dee", "Dogwood", "4 Dell Road", "555-4"},
    {"Eve", "Elm", "5 East Road", "555-5"},
};

// Addresses are left out on purpose: each one in kPeople contains "Road", so a search for "o"
// would match every row instead of just Bob and Dogwood.
std::string search(const std::string& text) {
    return "(firstname LIKE '%" + text + "%') OR (lastname LIKE '%" + text + "%')";
}

// Runs what the table posts until done() holds; false after 5 s.
bool settlesTo(PostedWork& posted, const std::function<bool()>& done) {
    // A steady clock keeps the limit at 5 s even if the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        // Posted work runs on this thread, so sleeping alone would not bring the changes in;
        // done() is asked after each run, when the table may have moved on.
        posted.runPosted();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::int64_t currentId(TADOTable& t) { return t.FieldByName("ID").AsInteger(); }

// mine is declared last and so destroyed first: the table closes before posted and the folder go.
// It is optional so that a test can close it and call SetUp again for a fresh file.
struct TwoPrograms : ::testing::Test {
    TempFolder folder;
    std::filesystem::path file = folder.path() / "Database1.mdb";
    PostedWork posted;
    std::optional<OpenTable> mine;

    void SetUp() override {
        createContacts(file, kPeople);
        mine.emplace(file);
    }
    TADOTable& table() { return mine->table; }
    // Each call opens a connection of its own, so the table sees the write as coming from another
    // program.
    void other(const std::string& sql) { RawDb(file).exec(sql); }
    bool shows(const std::vector<std::int64_t>& ids) {
        return settlesTo(posted, [&] { return visibleIds(table()) == ids; });
    }
};

}  // namespace

TEST_F(TwoPrograms, OthersRowsJoinChangeAndGoWithTheCurrentRowAndSearchKept) {
    TADOTable& t = table();
    t.setFilter(search("o"));  // Bob and Dogwood
    const std::vector<std::int64_t> before = visibleIds(t);
    ASSERT_EQ(before, (std::vector<std::int64_t>{2, 4}));
    t.MoveTo(1);
    ASSERT_EQ(currentId(t), 4);

    other("INSERT INTO Table1 (firstname, lastname, address, phone) VALUES ('Olga', 'Oak', '6 Oak Road', '555-6')");
    ASSERT_TRUE(shows({2, 4, 6}));
    EXPECT_EQ(currentId(t), 4);

    // Row 3 enters at index 1 and pushes row 4 from index 1 to 2. The current row has to be
    // followed by its ID; keeping the index would leave the user on Cos.
    other("UPDATE Table1 SET firstname = 'Cos' WHERE ID = 3");  // now passes, before the current row
    ASSERT_TRUE(shows({2, 3, 4, 6}));
    EXPECT_EQ(currentId(t), 4);
    EXPECT_EQ(t.CellText(1, 1), "Cos");

    // Bea Birch has no "o", so row 2 leaves the search though it stays in the file, while row 6 is
    // really gone. Clearing the filter at the end tells the two apart.
    other("UPDATE Table1 SET firstname = 'Bea' WHERE ID = 2; DELETE FROM Table1 WHERE ID = 6");
    ASSERT_TRUE(shows({3, 4}));
    EXPECT_EQ(currentId(t), 4);

    // Characters outside the Basic Multilingual Plane come as stored.
    other("UPDATE Table1 SET lastname = 'Do\xF0\x9F\x8C\xB3wood' WHERE ID = 4");
    // The visible IDs stay 3 and 4 here, so only the text can show that the change has arrived.
    ASSERT_TRUE(settlesTo(posted, [&] { return t.FieldByName("lastname").AsString() == "Do\xF0\x9F\x8C\xB3wood"; }));

    t.setFilter("");
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(TwoPrograms, TheCurrentRowDeletedElsewhereGivesWayToTheNextAsAfterADelete) {
    TADOTable& t = table();
    t.MoveTo(2);
    other("DELETE FROM Table1 WHERE ID = 3");
    ASSERT_TRUE(shows({1, 2, 4, 5}));
    // Row 4 slides into index 2, where row 3 was. After Last() there is no next row to take over,
    // so deleting row 5 moves the current row back to ID 4, still at index 2.
    EXPECT_EQ(currentId(t), 4);
    t.Last();
    other("DELETE FROM Table1 WHERE ID = 5");
    ASSERT_TRUE(shows({1, 2, 4}));
    EXPECT_EQ(currentId(t), 4);
    EXPECT_EQ(t.CurrentIndex(), 2);
}

TEST_F(TwoPrograms, OwnWritesAreNotShownTwice) {
    TADOTable& t = table();
    t.InsertRecord({std::nullopt, "Fay", "Fir", "7 Fir Road", "555-7"});
    t.MoveTo(0);
    t.Edit();
    t.FieldByName("phone").setAsString("555-100");
    t.Post();
    t.MoveTo(1);
    t.Delete();
    // The other program's change comes after ours, so every pass of ours has been seen.
    other("UPDATE Table1 SET phone = '555-500' WHERE ID = 5");
    // Index 3 is ID 5 once row 2 is deleted, and column 4 is the phone. An own insert taken for a
    // foreign one would show ID 6 twice below.
    ASSERT_TRUE(settlesTo(posted, [&] { return std::string(t.CellText(3, 4)) == "555-500"; }));
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(std::string(t.CellText(0, 4)), "555-100");
}

TEST_F(TwoPrograms, AnEditOnARowChangedOrDeletedElsewhereIsRefusedSayingWhichAndShowsTheRowAsItIs) {
    struct Case {
        const char* name;
        const char* sql;
        const char* message;
        std::vector<std::int64_t> after;
    };
    const Case cases[] = {
        {"changed",
         "UPDATE Table1 SET phone = 'theirs' WHERE ID = 2",
         "ADOTable1: The row was changed by another program since it was read; nothing was stored. It now shows "
         "their change: make yours again if it still applies.",
         {1, 2, 3, 4, 5}},
        {"deleted",
         "DELETE FROM Table1 WHERE ID = 2",
         "ADOTable1: The row was deleted by another program since it was read; nothing was stored.",
         {1, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table must be closed before its file is removed; SetUp then creates the five rows
        // anew, so the second case does not start from the first one's changes.
        mine.reset();
        std::filesystem::remove(file);
        SetUp();
        TADOTable& t = table();
        t.MoveTo(1);
        t.Edit();
        t.FieldByName("phone").setAsString("mine");
        other(c.sql);
        // While the edit is open the row keeps what the user started from.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * 200));
        // Nothing is supposed to change here, so there is no condition to wait for: a fixed pause,
        // then one run of the posted work. In the deleted case, too, the row must still stand at
        // index 1.
        posted.runPosted();
        EXPECT_EQ(std::string(t.CellText(1, 4)), "555-2");
        EXPECT_EQ(errorOf([&] { t.Post(); }), c.message);
        // No posted work runs between the refused Post and this check, so the refusal itself has
        // to bring the row up to date.
        EXPECT_EQ(visibleIds(t), c.after);
        // Five rows remain only in the changed case; after a deletion there is no row left to try
        // again on.
        if (c.after.size() == 5) {
            EXPECT_EQ(std::string(t.CellText(1, 4)), "theirs");
            // The next try works, on top of their change.
            t.Edit();
            t.FieldByName("phone").setAsString("mine");
            t.Post();
            EXPECT_EQ(RawDb(file).scalar("SELECT phone FROM Table1 WHERE ID = 2"), "mine");
        }
    }
}

TEST(OthersChanges, RefreshReadsTheFileAgainWithoutAnEventLoop) {
    TempFolder folder;
    const auto file = folder.path() / "Database1.mdb";
    createContacts(file, kPeople);
    OpenTable o(file);
    TADOTable& t = o.table;
    t.MoveTo(3);
    RawDb(file).exec(
        "DELETE FROM Table1 WHERE ID = 1; UPDATE Table1 SET firstname = 'Dot' WHERE ID = 4;"
        "INSERT INTO Table1 (firstname) VALUES ('Gus')");
    // No PostedWork exists in this test, so the table still shows the old rows until Refresh() is
    // called.
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    t.Refresh();
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 3, 4, 5, 6}));
    // With row 1 gone, ID 4 moves from index 3 to 2 and stays current.
    EXPECT_EQ(currentId(t), 4);
    EXPECT_EQ(t.FieldByName("firstname").AsString(), "Dot");
}

// A walk with controls disabled (as a report's) sees the rows as they were
// when it began, also when another program deletes the row it stands on and
// changes a later one; the table takes the changes in once the walk ends.
TEST(OthersChanges, AWalkSeesOneStateOfTheRows) {
    TempFolder folder;
    const auto file = folder.path() / "Database1.mdb";
    createContacts(file, kPeople);
    OpenTable o(file);
    TADOTable& t = o.table;
    std::vector<std::string> walked;
    {
        const ControlsDisabled walk(t);
        for (t.First(); !t.Eof(); t.Next()) {
            walked.push_back(t.FieldByName("ID").AsString() + " " + t.FieldByName("firstname").AsString());
            if (walked.size() != 3) continue;
            RawDb(file).exec(
                "DELETE FROM Table1 WHERE ID = 3; UPDATE Table1 SET firstname = 'Ed' WHERE ID = 5;"
                "INSERT INTO Table1 (firstname) VALUES ('Gus')");
            t.Refresh();
        }
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"1 Ann", "2 Bob", "3 Cid", "4 Dee", "5 Eve"}));
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 2, 4, 5, 6}));
    EXPECT_EQ(std::string(t.CellText(3, 1)), "Ed");
}

TEST(OthersChanges, AFileRenamedOverTheOpenOneIsReadWithTheSearchAndCurrentRowKept) {
    // As a backup restore or a sync tool leaves it: ID 3 changed, 5 gone, 6 new.
    std::vector<Contact> restored = kPeople;
    restored[2][0] = "Cob";
    restored.push_back({"Olga", "Oak", "6 Oak Road", "555-6"});
    struct Case {
        const char* name;
        bool eventLoop;
        std::function<void(TADOTable&)> notice;
    };
    const Case cases[] = {
        {"by itself", true, [](TADOTable&) {}},
        {"on F5", false, [](TADOTable& t) { t.Refresh(); }},
        {"on a write, which it refuses", false,
         [](TADOTable& t) {
             t.Edit();
             t.FieldByName("phone").setAsString("mine");
             const std::string message = errorOf([&] { t.Post(); });
             EXPECT_NE(message.find("was replaced by another file since it was read; nothing was stored"),
                       std::string::npos)
                 << message;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder.path() / "Database1.mdb";
        createContacts(file, kPeople);
        std::optional<PostedWork> posted;
        if (c.eventLoop) posted.emplace();
        OpenTable o(file);
        TADOTable& t = o.table;
        t.setFilter(search("o"));
        t.MoveTo(1);
        ASSERT_EQ(currentId(t), 4);

        const auto other = folder.path() / "restored.mdb";
        createContacts(other, restored);
        RawDb(other).exec("DELETE FROM Table1 WHERE ID = 5");
        std::filesystem::rename(other, file);
        c.notice(t);
        const std::vector<std::int64_t> now{2, 3, 4, 6};
        if (posted)
            EXPECT_TRUE(settlesTo(*posted, [&] { return visibleIds(t) == now; }));
        else
            EXPECT_EQ(visibleIds(t), now);
        EXPECT_EQ(currentId(t), 4);
        // Writes go to the new file.
        t.Edit();
        t.FieldByName("phone").setAsString("555-44");
        t.Post();
        EXPECT_EQ(RawDb(file).scalar("SELECT group_concat(phone) FROM Table1"), "555-1,555-2,555-3,555-44,555-6");
    }
}

// A write's waits run the window's events, so others' changes could be
// taken in while it waits for a lock: they wait until the write is done,
// instead of taking the written row away under it.
TEST_F(TwoPrograms, OthersChangesWaitForAWriteThatWaitsForALock) {
    TADOTable& t = table();
    t.MoveTo(1);
    ASSERT_EQ(currentId(t), 2);
    other("DELETE FROM Table1 WHERE ID = 2");
    // The watcher has seen the change and asked for it to be taken in.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (posted.count() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(posted.count(), 0u);
    std::optional<RawDb> locker(std::in_place, file);
    locker->exec("BEGIN EXCLUSIVE");
    mine->connection.setBusyTimeoutMs(20000);
    // The window's event loop runs during the wait; then the lock goes.
    posted.onQuietStep = [&] {
        posted.runPosted();
        locker.reset();
    };
    EXPECT_EQ(errorOf([&] { t.Delete(); }),
              "ADOTable1: The row was deleted by another program since it was read; nothing was stored.");
    posted.onQuietStep = nullptr;
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 3, 4, 5}));
    EXPECT_EQ(currentId(t), 3);
}
