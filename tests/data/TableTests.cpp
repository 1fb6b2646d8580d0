#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "DataError.h"
#include "FilterExpression.h"
#include "TDataSource.h"
#include "TestDatabase.h"
#include "ErrorOf.h"

namespace fs = std::filesystem;

namespace {

// The database numbers these rows 1 to 3 in this order, so index n holds ID n + 1. Expected values
// rely on both the order and the letters: Bob Stone and Cleo contain an "o", Ann Lee does not.
const std::vector<Contact> kThree = {
    {"Ann", "Lee", "1 Elm St", "555-1"},
    {"Bob", "Stone", "2 Oak Rd", "555-2"},
    {"Cleo", "Marsh", "3 Ash Ln", "555-3"},
};

// Gives the current row the shape of a fileRowsOf line, but Null reads as "" here. A row of Nulls
// with ID 2 gives "2||||", where fileRowsOf gives "2|<null>|<null>|<null>|<null>".
std::string currentRowText(TADOTable& t) {
    return t.FieldByName("ID").AsString() + "|" + t.FieldByName("firstname").AsString() + "|" +
           t.FieldByName("lastname").AsString() + "|" + t.FieldByName("address").AsString() + "|" +
           t.FieldByName("phone").AsString();
}

// Compared as a whole with the text from errorOf, so wording, punctuation and the "ADOTable1: "
// prefix all count.
const char* kChanged =
    "ADOTable1: The row was changed by another program since it was read; nothing was stored. It now shows their "
    "change: make yours again if it still applies.";
const char* kDeleted = "ADOTable1: The row was deleted by another program since it was read; nothing was stored.";

}  // namespace

TEST(Table, WritesRoundTripThroughTheFile) {
    TempFolder folder;
    const fs::path file = folder.path() / "Database1.mdb";
    createContacts(file, kThree);
    {
        OpenTable o(file);
        TADOTable& t = o.table;
        ASSERT_EQ(t.RecordCount(), 3);
        EXPECT_EQ(currentRowText(t), "1|Ann|Lee|1 Elm St|555-1");

        // The Null in the first cell leaves the key to the database. With IDs 1 to 3 taken, the
        // row gets 4 and becomes current at index 3.
        t.InsertRecord({std::nullopt, "Zoë", "Ng", "9 Bay", "555-9"});
        EXPECT_EQ(t.CurrentIndex(), 3);
        EXPECT_EQ(t.FieldByName("id").AsInteger(), 4) << "the key the database assigned is readable at once";

        t.MoveTo(1);
        t.Edit();
        // A set value is only pending until Post, yet reading the field must already give it back.
        t.FieldByName("LASTNAME").setAsString("Stoner");
        t.FieldByName("Phone").setAsString("");
        EXPECT_EQ(t.FieldByName("lastname").AsString(), "Stoner") << "pending value reads back before Post";
        t.Post();
        EXPECT_EQ(t.State(), TDataSetState::Browse);
        EXPECT_EQ(currentRowText(t), "2|Bob|Stoner|2 Oak Rd|");

        // Deleting ID 1 at index 0 moves ID 2 up into its place.
        t.First();
        t.Delete();
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2);
    }
    // Read after the table's scope has ended, so this is what really reached the file: row 1 gone,
    // row 2 edited, row 4 added.
    EXPECT_EQ(fileRowsOf(file), "2|Bob|Stoner|2 Oak Rd|\n3|Cleo|Marsh|3 Ash Ln|555-3\n4|Zoë|Ng|9 Bay|555-9\n");

    OpenTable again(file);
    EXPECT_EQ(visibleIds(again.table), (std::vector<std::int64_t>{2, 3, 4}));
    again.table.Last();
    EXPECT_EQ(currentRowText(again.table), "4|Zoë|Ng|9 Bay|555-9");
}

TEST(Table, DatabaseAssignsIdsEvenAfterOtherProgramsInserted) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    OpenTable o(file);
    RawDb other(file);
    // This row takes ID 4 behind the open table's back. The table still shows three rows, so a key
    // worked out from its own rows would collide; the database hands out 5.
    other.run("INSERT INTO Table1(firstname) VALUES (?)", {"Other"});
    other.exec("DELETE FROM Table1 WHERE ID = 3");

    o.table.InsertRecord({std::nullopt, "Mine", "", "", ""});
    EXPECT_EQ(o.table.FieldByName("ID").AsInteger(), 5);
    // ID 3 is gone from the file and ID 4 is in it, but the table keeps its own picture plus the
    // row it wrote itself.
    EXPECT_EQ(visibleIds(o.table), (std::vector<std::int64_t>{1, 2, 3, 5})) << "no refresh of others' changes";
}

TEST(Table, FieldsByNameInAnyCaseAndEmptyRows) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    // Row 1 holds four empty texts and row 2 four Nulls, the two kinds of nothing that the checks
    // below must keep apart.
    createContacts(file, {{"", "", "", ""}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
    OpenTable o(file);
    TADOTable& t = o.table;
    ASSERT_EQ(t.FieldCount(), 5);
    EXPECT_EQ(t.Fields(0).DataType(), TFieldType::Integer);
    EXPECT_EQ(t.Fields(4).DataType(), TFieldType::Text);
    for (const char* name : {"id", "Id", "FIRSTNAME", "LastName", "address", "pHoNe"}) {
        EXPECT_EQ(filter::foldCase(t.FieldByName(name).FieldName()), filter::foldCase(name));
    }
    EXPECT_EQ(errorOf([&] { t.FieldByName("email"); }), "ADOTable1: Field 'email' not found");

    // Empty and Null texts both read as "", only IsNull tells them apart.
    EXPECT_EQ(currentRowText(t), "1||||");
    EXPECT_FALSE(t.FieldByName("firstname").IsNull());
    t.Next();
    EXPECT_EQ(currentRowText(t), "2||||");
    EXPECT_TRUE(t.FieldByName("firstname").IsNull());

    t.InsertRecord({std::nullopt, "", "", "", ""});
    // The inserted "" cells arrive as empty texts, not as Nulls, so row 3 looks like row 1 and
    // unlike row 2.
    EXPECT_EQ(fileRowsOf(file), "1||||\n2|<null>|<null>|<null>|<null>\n3||||\n");

    // No current row: fields read as empty and 0.
    t.setFilter("firstname = 'nobody'");
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("firstname").AsString(), "");
}

// The index stays where it was, because the next row moves up into it, unless the last row went;
// then it drops by one. With 3 rows, deleting index 2 removes ID 3 and leaves index 1, which is ID
// 2. An index of -1 means that no row is left.
TEST(Table, DeleteMovesTheCursor) {
    struct Case {
        // How many rows of kThree are stored, counted from the first.
        int rows;
        int current;
        std::vector<std::int64_t> remaining;
        int newIndex;
    };
    const Case cases[] = {
        {3, 1, {1, 3}, 1},  // next row moves up
        {3, 0, {2, 3}, 0},
        {3, 2, {1, 2}, 1},  // last row: previous becomes current
        {1, 0, {}, -1},     // only row: empty view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows, delete index " << c.current);
        TempFolder folder;
        const fs::path file = folder.path() / "d.mdb";
        createContacts(file, std::vector<Contact>(kThree.begin(), kThree.begin() + c.rows));
        OpenTable o(file);
        o.table.MoveTo(c.current);
        o.table.Delete();
        EXPECT_EQ(visibleIds(o.table), c.remaining);
        EXPECT_EQ(o.table.CurrentIndex(), c.newIndex);
        // Only tells an empty file from one with rows: fileRowsOf gives "" exactly when Table1 has
        // none.
        EXPECT_EQ(fileRowsOf(file).size() > 0, !c.remaining.empty());
    }
    TempFolder folder;
    createContacts(folder.path() / "e.mdb", {});
    OpenTable empty(folder.path() / "e.mdb");
    // The unary plus turns each lambda into a plain function pointer. Both then share one type,
    // which the braced list needs for its element type to be deduced.
    for (auto action : {+[](TADOTable& t) { t.Delete(); }, +[](TADOTable& t) { t.Edit(); }}) {
        EXPECT_EQ(errorOf([&] { action(empty.table); }),
                  "ADOTable1: Cannot perform this operation on an empty dataset");
    }
}

TEST(Table, ClosedTableRefusesOperations) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    OpenTable o(file);
    TADOTable& t = o.table;
    t.Close();
    // Reading calls such as RecordCount must be refused just like writes. Each action runs by
    // itself, so one refusal cannot hide another.
    const std::vector<std::function<void()>> actions = {
        [&] { t.RecordCount(); }, [&] { t.Edit(); },
        [&] { t.Delete(); },      [&] { t.InsertRecord({std::nullopt, "a", "b", "c", "d"}); },
        [&] { t.First(); },       [&] { t.Next(); },
        [&] { t.MoveTo(1); },
    };
    for (const auto& action : actions)
        EXPECT_EQ(errorOf(action), "ADOTable1: Cannot perform this operation on a closed dataset");
    // Two calls answer differently on a closed table: a field lookup reports the name as not
    // found, and CellText gives "" without failing.
    EXPECT_EQ(errorOf([&] { t.FieldByName("firstname"); }), "ADOTable1: Field 'firstname' not found");
    EXPECT_EQ(t.CellText(0, 1), "");

    // The filter text is only recorded, then applied at the next Open.
    t.setFilter("lastname LIKE 'st%'");
    EXPECT_EQ(t.Filter(), "lastname LIKE 'st%'");
    t.Open();
    // The lower case 'st%' finds "Stone", so LIKE takes no notice of case, and only ID 2 is left.
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(fileRowsOf(file).find("Bob|Stone") != std::string::npos, true);
}

TEST(Table, RowChangedOrDeletedByAnotherProgramIsNotOverwritten) {
    // Starts with Edit, so it can run a second time only if the refused Post has put the table
    // back into Browse.
    const auto edit = [](TADOTable& t) {
        t.Edit();
        t.FieldByName("firstname").setAsString("Robert");
        t.Post();
    };
    const auto remove = [](TADOTable& t) { t.Delete(); };
    struct Case {
        const char* otherProgram;
        std::function<void(TADOTable&)> write;
        const char* message;
        const char* currentAfter;  // the row as the other program left it, or the next one
        int rowsAfter;
    };
    // An UPDATE leaves the row in place with its new values, so three rows remain and the message
    // is kChanged. A DELETE leaves two rows, and ID 3 moves up to be current. In the last case a
    // value turned into Null must count as a change too, though it reads as "".
    const Case cases[] = {
        {"UPDATE Table1 SET phone = '999' WHERE ID = 2", edit, kChanged, "2|Bob|Stone|2 Oak Rd|999", 3},
        {"UPDATE Table1 SET phone = '999' WHERE ID = 2", remove, kChanged, "2|Bob|Stone|2 Oak Rd|999", 3},
        {"DELETE FROM Table1 WHERE ID = 2", edit, kDeleted, "3|Cleo|Marsh|3 Ash Ln|555-3", 2},
        {"DELETE FROM Table1 WHERE ID = 2", remove, kDeleted, "3|Cleo|Marsh|3 Ash Ln|555-3", 2},
        {"UPDATE Table1 SET address = NULL WHERE ID = 2", remove, kChanged, "2|Bob|Stone||555-2", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.otherProgram);
        TempFolder folder;
        const fs::path file = folder.path() / "d.mdb";
        createContacts(file, kThree);
        OpenTable o(file);
        // Index 1 is ID 2, the row that each statement in the cases touches.
        o.table.MoveTo(1);
        RawDb(file).exec(c.otherProgram);
        // Taken after the other program's write, so an equal text later shows that the refused
        // write added nothing.
        const std::string before = fileRowsOf(file);

        EXPECT_EQ(errorOf([&] { c.write(o.table); }), c.message);
        EXPECT_EQ(fileRowsOf(file), before);
        EXPECT_EQ(o.table.State(), TDataSetState::Browse);
        EXPECT_EQ(currentRowText(o.table), c.currentAfter) << "the row as now stored";
        EXPECT_EQ(o.table.RecordCount(), c.rowsAfter);
        // The next try works on what the other program left.
        c.write(o.table);
        // The refusal has loaded the row as now stored, so the same write goes through. Where ID 2
        // was deleted, it works on ID 3 instead.
        EXPECT_NE(fileRowsOf(file), before);
        // Ann's row is touched by neither side, so exactly one match shows that filtering still
        // works after a conflict.
        o.table.setFilter("firstname = 'Ann'");
        EXPECT_EQ(o.table.RecordCount(), 1);
    }
}

namespace {

// Every write on t fails with a message holding `says`; nothing changes.
void expectWritesFail(TADOTable& t, const fs::path& file, const std::string& says) {
    // Needs a file holding kThree and a table standing on its first row, since the checks below
    // name IDs 1 to 3 and "Ann".
    const std::string before = fileRowsOf(file);
    // All three run in turn on the same table. Each refusal must therefore leave it in Browse on
    // Ann's row, with the pending "Changed" dropped, or the next write would start from another
    // state.
    const std::vector<std::function<void()>> writes = {
        [&] {
            t.InsertRecord({std::nullopt, "New", "", "", ""});
        },
        [&] {
            t.Edit();
            t.FieldByName("firstname").setAsString("Changed");
            t.Post();
        },
        [&] { t.Delete(); },
    };
    for (const auto& write : writes) {
        const std::string message = errorOf(write);
        // Finding the prefix at position 0, with the search confined to that position, is a test
        // for "starts with".
        EXPECT_EQ(message.rfind("ADOTable1: Cannot store the change: ", 0), 0u) << message;
        EXPECT_NE(message.find(says), std::string::npos) << message;
        // The message holds the resolved path, which differs from file when the temporary folder
        // is reached through a symbolic link.
        EXPECT_NE(message.find(fs::canonical(file).string()), std::string::npos) << message;
        EXPECT_EQ(t.State(), TDataSetState::Browse);
        EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(t.FieldByName("firstname").AsString(), "Ann");
    }
    EXPECT_EQ(fileRowsOf(file), before);
}

}  // namespace

TEST(Table, ReadOnlyConnectionRefusesWrites) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    // The extra text is put at the very end of the connection string, so it has to bring its own
    // semicolon.
    OpenTable o(file, ";Mode=Read");
    EXPECT_TRUE(o.connection.ReadOnly());
    expectWritesFail(o.table, file, "is read-only");
}

TEST(Table, WriteProtectedFileRefusesWrites) {
    // Permission bits do not hold root back, so the writes would succeed and the test would fail
    // for no good reason.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    // Comes after createContacts, which has to write, and before the table is opened.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    OpenTable o(file);
    expectWritesFail(o.table, file, "is read-only");
}

// A file renamed over the open one is read instead (OthersChangesTests).
TEST(Table, WriteAfterTheFileWasMovedOrDeletedSaysSo) {
    const std::pair<const char*, std::function<void(const fs::path&)>> ways[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }},
        {"moved", [](const fs::path& file) { fs::rename(file, file.parent_path() / "elsewhere.mdb"); }},
    };
    for (const auto& [way, change] : ways) {
        SCOPED_TRACE(way);
        TempFolder folder;
        const fs::path file = folder.path() / "d.mdb";
        createContacts(file, kThree);
        OpenTable o(file);
        const std::string path = fs::canonical(file).string();
        change(file);
        const std::string message = errorOf([&] { o.table.InsertRecord({std::nullopt, "New", "", "", ""}); });
        EXPECT_NE(message.find("was moved, replaced or deleted since it was opened"), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(o.table.RecordCount(), 3);
    }
}

// A child process whose files may not grow stands in for a full disk.
TEST(Table, WriteThatFindsNoRoomIsWordedAsAWrite) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    // Carries the child's message back. The parent does the checking, since a failed expectation
    // in the child would not reach the parent's test result.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        // Growing a file past the limit raises SIGXFSZ, which by default kills the process. With
        // the signal ignored, the write fails with an error code that can become a message.
        signal(SIGXFSZ, SIG_IGN);
        // Opened in the child because SQLite connections must not be carried across a fork.
        OpenTable o(file);
        // Both limits are the file's present size, so it cannot grow by a single byte, while the
        // name below needs 1 << 20 = 1,048,576 bytes. The limit holds for the whole process, which
        // is why a child is used.
        const rlimit limit{static_cast<rlim_t>(fs::file_size(file)), static_cast<rlim_t>(fs::file_size(file))};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = errorOf([&] {
            o.table.InsertRecord({std::nullopt, std::string(1 << 20, 'x'), "", "", ""});
        });
        const ssize_t written = write(pipeEnds[1], message.data(), message.size());
        // Ends the child on the spot. Returning from the test would run the destructor of folder
        // and delete the file that the parent still has to check.
        _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    // The parent must drop its own copy of the writing end, or read would never report the end of
    // the data and the loop would hang.
    close(pipeEnds[1]);
    std::string message;
    char buffer[512];
    // Read to the end before waiting for the child: a message larger than the pipe holds would
    // otherwise block the child while the parent waits for it.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(message.rfind("ADOTable1: Cannot store the change: cannot write the database file '", 0), 0u) << message;
    EXPECT_EQ(message.find("Cannot read"), std::string::npos) << message;
    EXPECT_EQ(RawDb(file).rows("SELECT count(*) FROM Table1").front(), "3") << "nothing of the write reached the file";
}

TEST(Table, FileLockedByAnotherProgramRefusesWritesUntilReleased) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    OpenTable o(file);
    {
        RawDb other(file);
        other.exec("BEGIN IMMEDIATE");  // holds the write lock; readers still pass
        // Reading works under this lock, so fileRowsOf can still compare the file before and
        // after. The short lock wait set by OpenTable keeps the three refusals quick.
        expectWritesFail(o.table, file.string(), "is locked by another program");
        other.exec("ROLLBACK");
    }
    // The table that was refused goes on without being reopened, and the refused insert has used
    // up no key: the new row gets ID 4.
    o.table.InsertRecord({std::nullopt, "After", "", "", ""});
    EXPECT_NE(fileRowsOf(file).find("4|After"), std::string::npos);
}

TEST(Table, OpenChecksTableAndFields) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    {
        RawDb db(file);
        db.exec("CREATE TABLE Other(x)");
        // Table2 has every contact field plus email in the middle, so fields cannot be told by a
        // fixed position. Table3 lacks lastname and address.
        db.exec(
            "CREATE TABLE Table2(ID INTEGER PRIMARY KEY, firstname TEXT, email TEXT, lastname TEXT, "
            "address TEXT, phone TEXT)");
        db.exec("INSERT INTO Table2 VALUES (7, 'Ann', 'a@x', 'Lee', 'Elm', '1')");
        db.exec("CREATE TABLE Table3(ID INTEGER PRIMARY KEY, firstname TEXT, phone TEXT)");
    }
    TADOConnection connection;
    connection.setConnectionString(connectionStringFor(file));
    const std::string path = fs::canonical(file).string();
    // The order matters for the message: in Table3 the first name missing from this list is
    // lastname, and that is the one reported.
    const std::vector<std::string> contactFields = {"ID", "firstname", "lastname", "address", "phone"};
    struct Case {
        const char* table;
        std::string error;
    };
    const Case cases[] = {
        {"Table1", "ADOTable1: Table 'Table1' not found in '" + path + "'"},
        {"Table3", "ADOTable1: Field 'lastname' not found in table 'Table3' of '" + path + "'"},
        {"Table2", "(no error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // A new table for each case, so that nothing from a failed Open carries over; only the
        // connection is shared.
        TADOTable t;
        t.setConnection(&connection);
        t.setTableName(c.table);
        t.setRequiredFields(contactFields);
        EXPECT_EQ(errorOf([&] { t.Open(); }), c.error);
        // "(no error)" is what errorOf gives when nothing was thrown, so a table may be active in
        // that case alone.
        EXPECT_EQ(t.Active(), c.error == "(no error)");
    }

    // Extra fields are kept in stored order and written as Null.
    TADOTable t;
    t.setConnection(&connection);
    t.setTableName("Table2");
    t.Open();
    ASSERT_EQ(t.FieldCount(), 6);
    EXPECT_EQ(t.Fields(2).FieldName(), "email");
    EXPECT_EQ(t.FieldByName("EMAIL").AsString(), "a@x");
    t.setFiltered(true);
    // No first name has an "x"; the row is found through "a@x", so a field beyond the contact ones
    // can be filtered on.
    t.setFilter("(firstname LIKE '%x%') OR (email LIKE '%x%')");
    EXPECT_EQ(t.RecordCount(), 1);
    // The cells follow the stored order, with email third. The highest ID is 7, so the new row
    // becomes 8.
    t.InsertRecord({std::nullopt, "Bo", std::nullopt, "Ng", "", ""});
    EXPECT_EQ(RawDb(file).rows("SELECT * FROM Table2 WHERE ID = 8"), (std::vector<std::string>{"8|Bo|<null>|Ng||"}));
}

TEST(Table, TableOpensItsConnectionAndReportsItsFailure) {
    TempFolder folder;
    TADOConnection connection;
    connection.setConnectionString(connectionStringFor(folder.path() / "missing.mdb"));
    TADOTable t;
    t.setConnection(&connection);
    t.setTableName("Table1");
    // Nobody opens the connection beforehand. Open on the table does it and passes the failure on,
    // leaving the table closed.
    EXPECT_NE(errorOf([&] { t.Open(); }).find("Could not find file"), std::string::npos);
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(errorOf([&] { t.RecordCount(); }), "ADOTable1: Cannot perform this operation on a closed dataset");
}

TEST(Table, RowsWrittenUnderAFilterStayVisibleUntilItChanges) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    OpenTable o(file);
    TADOTable& t = o.table;
    t.setFilter("(firstname LIKE '%o%') OR (lastname LIKE '%o%')");
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 3}));

    // Neither "Xena" nor the later "Bea Lane" contains an "o", so both rows stop matching the
    // filter and would vanish if each write applied it again.
    t.InsertRecord({std::nullopt, "Xena", "", "", ""});
    t.First();
    t.Edit();
    t.FieldByName("firstname").setAsString("Bea");
    t.FieldByName("lastname").setAsString("Lane");
    t.Post();
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 3, 4})) << "neither row matches any more";

    // The trailing space makes the text a different one while the condition stays the same, so the
    // rows are judged afresh and only Cleo, ID 3, is left.
    t.setFilter("(firstname LIKE '%o%') OR (lastname LIKE '%o%') ");
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(t.CurrentIndex(), 0);
}

TEST(Table, WalkAndEventsReachBoundSources) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    OpenTable o(file);
    TADOTable& t = o.table;
    TDataSource source;
    source.setDataSet(&t);
    std::vector<std::pair<DataEvent, int>> events;
    Subscription listening = source.subscribe([&](DataEvent e, int row) { events.emplace_back(e, row); });

    std::vector<std::string> walked;
    for (t.First(); !t.Eof(); t.Next()) walked.push_back(t.FieldByName("firstname").AsString());
    EXPECT_EQ(walked, (std::vector<std::string>{"Ann", "Bob", "Cleo"}));
    EXPECT_EQ(t.CurrentIndex(), 2) << "past the end stays on the last row";
    using E = std::vector<std::pair<DataEvent, int>>;
    // First sends nothing because row 0 is already current. Two of the Next calls move, to 1 and
    // 2; the third only sets Eof.
    EXPECT_EQ(events, (E{{DataEvent::CurrentMoved, 1}, {DataEvent::CurrentMoved, 2}}));

    events.clear();
    t.InsertRecord({std::nullopt, "Dan", "", "", ""});
    t.Delete();
    t.setFilter("firstname = 'bob'");
    // The insert lands at index 3 and moves there, and the delete takes index 3 away and falls
    // back to 2. A new filter replaces the whole view, so Reset carries -1 instead of a row, and
    // then the cursor stands on Bob at 0.
    EXPECT_EQ(events, (E{{DataEvent::RowInserted, 3},
                         {DataEvent::CurrentMoved, 3},
                         {DataEvent::RowRemoved, 3},
                         {DataEvent::CurrentMoved, 2},
                         {DataEvent::Reset, -1},
                         {DataEvent::CurrentMoved, 0}}));

    events.clear();
    t.Edit();
    t.FieldByName("phone").setAsString("1");
    t.Post();
    // One StateChanged comes from Edit and one from Post going back to Browse, followed by the
    // stored row. Setting the field sends nothing.
    EXPECT_EQ(events, (E{{DataEvent::StateChanged, 0}, {DataEvent::StateChanged, 0}, {DataEvent::RowChanged, 0}}));

    listening.reset();
    events.clear();
    t.setFilter("");
    EXPECT_TRUE(events.empty());
}

// A table, its data source and a listener's subscription may go in any
// order while the others are in use. A listener hears the end of what it
// listens to as a last Reset, after which it finds it gone; nothing calls a
// listener whose subscription went.
TEST(Table, TableSourceAndListenerMayGoInAnyOrder) {
    enum Part { kTable, kSource, kListener };
    const char* const names[] = {"table", "source", "listener"};
    // Starts in ascending order, which next_permutation needs to go through all six orders before
    // it returns false.
    std::array<Part, 3> order = {kTable, kSource, kListener};
    do {
        SCOPED_TRACE(std::string(names[order[0]]) + ", " + names[order[1]] + ", " + names[order[2]]);
        TempFolder folder;
        const fs::path file = folder.path() / "d.mdb";
        createContacts(file, kThree);
        auto open = std::make_unique<OpenTable>(file);
        auto source = std::make_unique<TDataSource>();
        source->setDataSet(&open->table);
        // What the listener heard, and what it found through its source.
        std::vector<std::string> heard;
        // Declared ahead of the callback, which reads it through a reference. It has to be filled
        // before the first event, because the callback uses it without a null check.
        std::unique_ptr<Subscription> listening;
        Subscription made = source->subscribe([&, s = source.get()](DataEvent e, int) {
            // s is a bare pointer, so live() is asked first: once the source is gone, s must not
            // be touched.
            TADOTable* t = listening->live() ? s->DataSet() : nullptr;
            heard.push_back(std::string(e == DataEvent::Reset ? "reset" : "event") +
                            (t ? " rows " + std::to_string(t->RecordCount()) : " gone"));
        });
        listening = std::make_unique<Subscription>(std::move(made));
        EXPECT_FALSE(made.live()) << "a moved-from subscription holds nothing";

        for (const Part going : order) {
            const std::size_t before = heard.size();
            // Worked out before anything goes. An end is heard only while listener and source both
            // still exist, and not when the listener itself is leaving. If the source went first,
            // the table's end later reaches nobody.
            const bool hearsTheEnd = listening && source && going != kListener;
            if (going == kTable) open.reset();
            if (going == kSource) source.reset();
            if (going == kListener) listening.reset();
            if (hearsTheEnd) {
                ASSERT_EQ(heard.size(), before + 1) << "told once";
                // Both ends look alike from here: without the table DataSet() is null, and without
                // the source live() is false.
                EXPECT_EQ(heard.back(), "reset gone");
            } else {
                EXPECT_EQ(heard.size(), before);
            }

            // The survivors carry on.
            if (source) {
                EXPECT_EQ(source->DataSet(), open ? &open->table : nullptr);
            }
            if (listening) {
                EXPECT_EQ(listening->live(), source != nullptr);
            }
            if (open) {
                const std::size_t quiet = heard.size();
                open->table.MoveTo(2);
                open->table.setFilter("firstname = 'Bob'");
                EXPECT_EQ(open->table.RecordCount(), 1);
                open->table.setFilter("");
                if (source && listening) {
                    ASSERT_GT(heard.size(), quiet);
                    // Clearing the filter comes last, so the last event must already find all
                    // three rows.
                    EXPECT_TRUE(heard.back().ends_with(" rows 3")) << heard.back();
                } else {
                    EXPECT_EQ(heard.size(), quiet);
                }
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

// While controls are disabled bound views hear nothing; the outermost enable
// sends one notification standing for the strongest change held back.
TEST(Table, DisabledControlsHoldEventsBackUntilTheOutermostEnable) {
    TempFolder folder;
    const fs::path file = folder.path() / "d.mdb";
    createContacts(file, kThree);
    OpenTable o(file);
    TADOTable& t = o.table;
    TDataSource source;
    source.setDataSet(&t);
    using E = std::vector<std::pair<DataEvent, int>>;
    E events;
    const Subscription listening = source.subscribe([&](DataEvent e, int row) { events.emplace_back(e, row); });

    struct Case {
        const char* what;
        std::function<void()> work;
        E expected;
    };
    // All cases use the same table one after the other, so changes carry over. Moves alone shrink
    // to one CurrentMoved with the final index, an edit gives RowsArrived, and an insert gives
    // Reset even when a move follows it.
    const Case cases[] = {
        {"nothing happens", [] {}, {}},
        {"a walk",
         [&] {
             for (t.First(); !t.Eof(); t.Next()) {
             }
         },
         {{DataEvent::CurrentMoved, 2}}},
        {"an edit",
         [&] {
             t.Edit();
             t.FieldByName("phone").setAsString("9");
             t.Post();
         },
         {{DataEvent::RowsArrived, -1}}},
        {"an insert, then a walk",
         [&] {
             t.InsertRecord({std::nullopt, "Dan", "", "", ""});
             t.First();
         },
         {{DataEvent::Reset, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        t.DisableControls();
        {
            // The second level of disabling. Its end must stay silent, because the outer
            // DisableControls is still in force.
            const ControlsDisabled inner(t);
            c.work();
        }
        EXPECT_TRUE(events.empty()) << "the inner enable must not send";
        EXPECT_TRUE(t.ControlsDisabled());
        t.EnableControls();
        EXPECT_FALSE(t.ControlsDisabled());
        EXPECT_EQ(events, c.expected);
    }
    events.clear();
    // With nothing disabled this must send nothing and leave no trace: the move from 0 to 1 that
    // follows is reported at once.
    t.EnableControls();  // one too many does no harm
    t.Next();
    EXPECT_EQ(events, (E{{DataEvent::CurrentMoved, 1}}));
}

// Bound views read the current row on every event; none of those reads may
// go past the visible rows while a write shrinks them.
TEST(Table, BoundReadersStayInsideAShrinkingView) {
    struct Case {
        const char* what;
        int rows;
        const char* filter;
        // An index among the visible rows, not in the file. In the first case index 1 is ID 3,
        // since the filter hides Ann, and ID 2 remains.
        int current;
        std::vector<std::int64_t> remaining;
    };
    const Case cases[] = {
        {"last of several visible", 3, "(firstname LIKE '%o%') OR (lastname LIKE '%o%')", 1, {2}},
        {"only visible row", 3, "firstname = 'Bob'", 0, {}},
        {"only row of the table", 1, "", 0, {}},
        {"last row unfiltered", 3, "", 2, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path file = folder.path() / "d.mdb";
        createContacts(file, std::vector<Contact>(kThree.begin(), kThree.begin() + c.rows));
        OpenTable o(file);
        TADOTable& t = o.table;
        t.setFilter(c.filter);
        t.MoveTo(c.current);
        TDataSource source;
        source.setDataSet(&t);
        std::vector<std::string> seen;
        const Subscription listening = source.subscribe([&](DataEvent, int) {
            // Reads the row from inside the event, while Delete is still running. "-" stands for
            // no current row, which is the only time the read is skipped.
            seen.push_back(t.CurrentIndex() >= 0 ? currentRowText(t) : "-");
            if (t.CurrentIndex() >= 0) {
                EXPECT_LT(t.CurrentIndex(), t.RecordCount());
            }
        });
        t.Delete();
        EXPECT_EQ(visibleIds(t), c.remaining);
        ASSERT_FALSE(seen.empty());
        // The last event must come once the table has settled, so what the listener saw then
        // equals what the table shows now.
        EXPECT_EQ(seen.back(), c.remaining.empty() ? "-" : currentRowText(t));
    }
}
