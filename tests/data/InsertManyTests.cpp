// Many rows in one transaction (imports): every row or none, IDs from the
// database, a cancel that stores nothing.
#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

// These take the IDs 1 and 2, so the next ID the database gives out is 3; the ID checks in both
// batch tests count from there.
const std::vector<Contact> kTwo = {{"Ann", "Lee", "1 Elm St", "555-1"}, {"Bob", "Stone", "2 Oak Rd", "555-2"}};

// Row i gets the firstname F followed by i, and no ID. With the default badAt of -1 no index
// matches, so no row carries the phone the trigger refuses.
std::vector<RowValues> newRows(int count, int badAt = -1) {
    std::vector<RowValues> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({std::nullopt, "F" + std::to_string(i), "L", "A", i == badAt ? "bad" : "P"});
    return rows;
}

// folder stands before file because members are initialized in that order and file is built from
// folder's path. The trigger comes after the starting rows and makes the database itself refuse a
// row, in the middle of a batch.
struct Fixture {
    Fixture() {
        createContacts(file, kTwo);
        RawDb(file).exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON Table1 WHEN NEW.phone = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    TempFolder folder;
    fs::path file = folder.path() / "Database1.mdb";
};

}  // namespace

TEST(InsertMany, ATableThatCannotTakeTheRowsIsRefusedSayingWhyAndStoresNothing) {
    const struct {
        const char* name;
        const char* sql;
        const char* says;
    } cases[] = {
        {"a view", "ALTER TABLE Table1 RENAME TO kept; CREATE VIEW Table1 AS SELECT * FROM kept",
         "' is a view, which shows rows kept in other tables and cannot store rows of its own."},
        {"a trigger that ignores a row",
         "CREATE TRIGGER skip BEFORE INSERT ON Table1 WHEN NEW.firstname = 'F1' BEGIN SELECT RAISE(IGNORE); END",
         "' did not take the row; a trigger of the table may refuse it. Nothing was stored."},
        {"the largest row ID used", "INSERT INTO Table1(ID, firstname) VALUES (9223372036854775807, 'Last')",
         "' has no row IDs left; it has used the largest one SQLite allows."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.path() / "Database1.mdb";
        createContacts(file, kTwo);
        RawDb(file).exec(c.sql);
        const std::string before = fileRowsOf(file);
        OpenTable o(file);
        const int shown = o.table.RecordCount();
        EXPECT_NE(errorOf([&] { o.table.InsertRecords(newRows(3)); }).find(c.says), std::string::npos);
        EXPECT_NE(errorOf([&] {
                      o.table.InsertRecord({std::nullopt, "F1", "L", "A", "P"});
                  }).find(c.says),
                  std::string::npos);
        EXPECT_EQ(fileRowsOf(file), before);
        EXPECT_EQ(o.table.RecordCount(), shown);
    }
}

TEST(InsertMany, AFailingRowFarIntoTheBatchStoresNothing) {
    Fixture f;
    const std::string before = fileRowsOf(f.file);
    OpenTable o(f.file);
    // Row 2300 fails after 2300 good inserts, so there is plenty to take back.
    EXPECT_NE(errorOf([&] { o.table.InsertRecords(newRows(2500, 2300)); }), "(no error)");
    EXPECT_EQ(fileRowsOf(f.file), before);
    EXPECT_EQ(o.table.RecordCount(), 2);
    // The table goes on working: a single insert after the failed batch.
    o.table.InsertRecord({std::nullopt, "After", "", "", ""});
    // The IDs used by the 2300 rows before the refused one were rolled back with them, so
    // numbering goes on right after the two starting rows.
    EXPECT_EQ(o.table.FieldByName("ID").AsInteger(), 3);
}

TEST(InsertMany, ACancelStoresNothingAndAFullRunStoresAllWithTheDatabasesIds) {
    Fixture f;
    const std::string before = fileRowsOf(f.file);
    OpenTable o(f.file);
    std::vector<std::size_t> asked;
    // The callback hears the rows done so far and returns false to stop: 1000 and 2000 are below
    // 3000, 3000 is not. The cancel thus falls with 2000 rows still to come, and there is no
    // report of 4000.
    EXPECT_FALSE(o.table.InsertRecords(newRows(5000), [&](std::size_t done) {
        asked.push_back(done);
        return done < 3000;
    }));
    EXPECT_EQ(asked, (std::vector<std::size_t>{1000, 2000, 3000}));
    EXPECT_EQ(fileRowsOf(f.file), before);
    EXPECT_EQ(o.table.RecordCount(), 2);

    // Another connection takes ID 3 without this table knowing. The batch must therefore get its
    // IDs from the database, 4 to 2503; counting on from the table's own last row would collide.
    // The table still counts 2502 rows, as it has not read the other row.
    RawDb(f.file).run("INSERT INTO Table1(firstname) VALUES (?)", {"Other"});
    EXPECT_TRUE(o.table.InsertRecords(newRows(2500)));
    EXPECT_EQ(o.table.RecordCount(), 2 + 2500);
    EXPECT_EQ(o.table.CurrentIndex(), 2501);
    EXPECT_EQ(o.table.FieldByName("ID").AsInteger(), 2503) << "IDs follow the other program's row";
    EXPECT_EQ(o.table.FieldByName("firstname").AsString(), "F2499");
    // The lastname L picks out just the batch: Lee, Stone and the other program's row, whose
    // lastname is Null, stay out.
    EXPECT_EQ(RawDb(f.file).rows("SELECT count(*), min(ID), max(ID) FROM Table1 WHERE lastname = 'L'"),
              (std::vector<std::string>{"2500|4|2503"}));
}

namespace {

// Every cell the table shows, rows in order, as RawDb::rows gives them.
std::vector<std::string> shownRows(const TADOTable& table) {
    std::vector<std::string> rows;
    for (int r = 0; r < table.RecordCount(); ++r) {
        std::string row;
        for (int f = 0; f < table.FieldCount(); ++f)
            row +=
                (f ? "|" : "") + (table.CellIsNull(r, f) ? std::string("<null>") : std::string(table.CellText(r, f)));
        rows.push_back(row);
    }
    return rows;
}

struct StoredAsCase {
    const char* what;
    std::string table;
    std::vector<RowValues> rows;
};

}  // namespace

// After a batch the rows in memory are the rows as the file holds them,
// whether the database keeps the texts as given or turns them into numbers
// and defaults; and each row is known by its own ID, so it can be edited.
TEST(InsertMany, TheRowsShownAreTheRowsAsStored) {
    const std::string tail = "firstname TEXT, lastname VARCHAR(20), address CLOB, phone";
    // Expected rows are not written here, since they are read back from the file. In the NUMERIC
    // column, for example, "007" is stored as 7 and "1e3" as 1000, so a table that kept the given
    // texts would fail. The row after the given ID 40 gets 41.
    const std::vector<StoredAsCase> cases = {
        {"text columns",
         "ID INTEGER PRIMARY KEY AUTOINCREMENT, " + tail,
         {{std::nullopt, "Zoë", "O'Brien; Jr.", "1 Elm St\nFlat 2", "+44 20"}, {std::nullopt, "", "", "", ""}}},
        {"no key field: rows known by rowid", tail, {{"Ann", "Lee", "x", "1"}, {"Bob", "Stone", "y", "2"}}},
        {"a numeric column turns texts into numbers",
         "ID INTEGER PRIMARY KEY, firstname TEXT, lastname TEXT, address TEXT, phone NUMERIC",
         {{std::nullopt, "A", "B", "C", "007"}, {std::nullopt, "D", "E", "F", "1e3"}}},
        {"a field left out takes the column's default",
         "ID INTEGER PRIMARY KEY, firstname TEXT, lastname TEXT, address TEXT DEFAULT 'none', phone TEXT",
         {{std::nullopt, "A", "B", std::nullopt, "1"}, {std::nullopt, "C", "D", "here", "2"}}},
        {"a row shorter than the table: the fields it lacks take their defaults",
         "ID INTEGER PRIMARY KEY, firstname TEXT, lastname TEXT, address TEXT DEFAULT 'none', phone TEXT",
         {{std::nullopt, "Short"}, {std::nullopt, "C", "D", "here", "2"}}},
        {"an ID given by the caller",
         "ID INTEGER PRIMARY KEY, " + tail,
         {{"40", "A", "B", "C", "1"}, {std::nullopt, "D", "E", "F", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path file = folder.path() / "Database1.mdb";
        RawDb(file).exec("CREATE TABLE Table1(" + c.table + ")");
        RawDb(file).exec("INSERT INTO Table1(firstname, lastname) VALUES ('Old', 'Row')");
        OpenTable o(file);
        ASSERT_TRUE(o.table.InsertRecords(c.rows));
        EXPECT_EQ(shownRows(o.table), RawDb(file).rows("SELECT * FROM Table1 ORDER BY rowid"));

        // The batch leaves its last row current, so this edit must reach the row with the highest
        // rowid. A wrong key kept in memory would change another row or none.
        o.table.Edit();
        o.table.FieldByName("lastname").setAsString("Edited");
        o.table.Post();
        EXPECT_EQ(RawDb(file).rows("SELECT lastname FROM Table1 ORDER BY rowid DESC LIMIT 1"),
                  (std::vector<std::string>{"Edited"}));
    }
}
