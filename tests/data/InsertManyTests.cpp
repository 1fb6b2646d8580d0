// Many rows in one transaction (imports): every row or none, IDs from the
// database, a cancel that stores nothing.
#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

const std::vector<Contact> kTwo = {{"Ann", "Lee", "1 Elm St", "555-1"}, {"Bob", "Stone", "2 Oak Rd", "555-2"}};

std::vector<RowValues> newRows(int count, int badAt = -1) {
    std::vector<RowValues> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({std::nullopt, "F" + std::to_string(i), "L", "A", i == badAt ? "bad" : "P"});
    return rows;
}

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

TEST(InsertMany, AFailingRowFarIntoTheBatchStoresNothing) {
    Fixture f;
    const std::string before = fileRowsOf(f.file);
    OpenTable o(f.file);
    EXPECT_NE(errorOf([&] { o.table.InsertRecords(newRows(2500, 2300)); }), "(no error)");
    EXPECT_EQ(fileRowsOf(f.file), before);
    EXPECT_EQ(o.table.RecordCount(), 2);
    // The table goes on working: a single insert after the failed batch.
    o.table.InsertRecord({std::nullopt, "After", "", "", ""});
    EXPECT_EQ(o.table.FieldByName("ID").AsInteger(), 3);
}

TEST(InsertMany, ACancelStoresNothingAndAFullRunStoresAllWithTheDatabasesIds) {
    Fixture f;
    const std::string before = fileRowsOf(f.file);
    OpenTable o(f.file);
    std::vector<std::size_t> asked;
    EXPECT_FALSE(o.table.InsertRecords(newRows(5000), [&](std::size_t done) {
        asked.push_back(done);
        return done < 3000;
    }));
    EXPECT_EQ(asked, (std::vector<std::size_t>{1000, 2000, 3000}));
    EXPECT_EQ(fileRowsOf(f.file), before);
    EXPECT_EQ(o.table.RecordCount(), 2);

    RawDb(f.file).run("INSERT INTO Table1(firstname) VALUES (?)", {"Other"});
    EXPECT_TRUE(o.table.InsertRecords(newRows(2500)));
    EXPECT_EQ(o.table.RecordCount(), 2 + 2500);
    EXPECT_EQ(o.table.CurrentIndex(), 2501);
    EXPECT_EQ(o.table.FieldByName("ID").AsInteger(), 2503) << "IDs follow the other program's row";
    EXPECT_EQ(o.table.FieldByName("firstname").AsString(), "F2499");
    EXPECT_EQ(RawDb(f.file).rows("SELECT count(*), min(ID), max(ID) FROM Table1 WHERE lastname = 'L'"),
              (std::vector<std::string>{"2500|4|2503"}));
}
