// Writes by row ID, outside the cursor and the filter: what taking back one
// of our own changes stands on. Each holds only while the row still holds
// what our change left; the view shows them as it shows others' changes.
#include <gtest/gtest.h>

#include "DataError.h"
#include "ErrorOf.h"
#include "TestDatabase.h"

namespace {

const std::vector<Contact> kPeople = {
    {"Ann", "Alder", "1 Ash Road", "555-1"},
    {"Bob", "Birch", "2 Bay Road", "555-2"},
    {"Cid", "Cedar", "3 Cove Road", "555-3"},
    {"Dee", "Dogwood", "4 Dell Road", "555-4"},
};

const char* kChanged =
    "ADOTable1: The row was changed by another program since it was read; nothing was stored. It now shows their "
    "change: make yours again if it still applies.";
const char* kDeleted = "ADOTable1: The row was deleted by another program since it was read; nothing was stored.";

RowValues row(const std::string& id, const Contact& c) { return {id, c[0], c[1], c[2], c[3]}; }

std::int64_t currentId(TADOTable& t) { return t.FieldByName("ID").AsInteger(); }

std::string joined(const std::optional<RowValues>& values) {
    if (!values) return "<gone>";
    std::string line;
    for (const auto& v : *values) line += (line.empty() ? "" : "|") + v.value_or("<null>");
    return line;
}

struct TwoPrograms {
    TempFolder folder;
    std::filesystem::path file = folder.path() / "Database1.mdb";
    std::optional<OpenTable> mine;

    TwoPrograms() {
        createContacts(file, kPeople);
        mine.emplace(file);
    }
    TADOTable& table() { return mine->table; }
    void other(const std::string& sql) { RawDb(file).exec(sql); }
    std::string fileRow(int id) {
        const auto rows = RawDb(file).rows("SELECT ID, firstname, lastname, address, phone FROM Table1 WHERE ID = " +
                                           std::to_string(id));
        return rows.empty() ? "<gone>" : rows.front();
    }
    std::vector<std::int64_t> fileIds() {
        std::vector<std::int64_t> ids;
        for (const std::string& id : RawDb(file).rows("SELECT ID FROM Table1 ORDER BY ID"))
            ids.push_back(std::stoll(id));
        return ids;
    }
};

struct ByIdWrites : ::testing::Test, TwoPrograms {};

}  // namespace

TEST_F(ByIdWrites, ReadAndUpdateARowOutsideTheFilterKeepingTheCurrentRow) {
    TADOTable& t = table();
    EXPECT_EQ(t.RowValuesById(3), row("3", kPeople[2]));
    EXPECT_EQ(t.RowValuesById(99), std::nullopt);

    t.setFilter("(firstname LIKE '%o%') OR (lastname LIKE '%o%')");  // Bob, Dogwood
    t.MoveTo(1);
    ASSERT_EQ(currentId(t), 4);
    // Cid becomes Col: he joins before the current row, which stays current.
    t.UpdateById(3, row("3", kPeople[2]), row("3", {"Col", "Cedar", "3 Cove Road", "555-3"}));
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(currentId(t), 4);
    // Bob leaves the filter; the ID given is never written.
    t.UpdateById(2, row("2", kPeople[1]), row("77", {"Bea", "Birch", "", std::nullopt}));
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(currentId(t), 4);
    EXPECT_EQ(fileRowsOf(file),
              "1|Ann|Alder|1 Ash Road|555-1\n2|Bea|Birch||<null>\n3|Col|Cedar|3 Cove Road|555-3\n4|Dee|Dogwood|4 Dell "
              "Road|555-4\n");
}

TEST_F(ByIdWrites, ARowChangedOrDeletedSinceIsNeverOverwrittenNorRemoved) {
    const struct Case {
        const char* name;
        const char* sql;  // what another program does first
        bool seen;        // whether this table has read it in
        const char* refusal;
    } cases[] = {
        {"changed, not yet seen", "UPDATE Table1 SET phone = '000' WHERE ID = 2", false, kChanged},
        {"changed and seen", "UPDATE Table1 SET phone = '000' WHERE ID = 2", true, kChanged},
        {"deleted, not yet seen", "DELETE FROM Table1 WHERE ID = 2", false, kDeleted},
        {"deleted and seen", "DELETE FROM Table1 WHERE ID = 2", true, kDeleted},
        {"what we expect is not there", "", false, kChanged},
    };
    for (const Case& c : cases) {
        for (const bool remove : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (remove ? ", delete" : ", update"));
            TwoPrograms programs;
            TADOTable& t = programs.table();
            if (*c.sql) programs.other(c.sql);
            if (c.seen) t.Refresh();
            const RowValues expected = *c.sql ? row("2", kPeople[1]) : row("2", {"Bob", "Birch", "2 Bay Road", "9"});
            const std::string before = fileRowsOf(programs.file);
            const std::string error = errorOf([&] {
                if (remove)
                    t.DeleteByIds({{2, expected}});
                else
                    t.UpdateById(2, expected, row("2", {"Mine", "", "", ""}));
            });
            EXPECT_EQ(error, c.refusal);
            EXPECT_EQ(fileRowsOf(programs.file), before);
            // The row shows as the other program left it.
            EXPECT_EQ(joined(t.RowValuesById(2)), programs.fileRow(2));
        }
    }
}

TEST_F(ByIdWrites, DeletingManyTakesThemAllOrShowsWhatTheFileHolds) {
    TADOTable& t = table();
    t.MoveTo(1);
    ASSERT_TRUE(t.DeleteByIds({{1, row("1", kPeople[0])}, {3, row("3", kPeople[2])}}));
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(currentId(t), 2);

    // Seen before: refused before anything is removed.
    other("UPDATE Table1 SET phone = '000' WHERE ID = 4");
    t.Refresh();
    EXPECT_EQ(errorOf([&] { t.DeleteByIds({{2, row("2", kPeople[1])}, {4, row("4", kPeople[3])}}); }), kChanged);
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 4}));

    // Not seen: the engine refuses; whatever it kept, the view shows the file.
    other("UPDATE Table1 SET phone = '111' WHERE ID = 4");
    RowValues four = row("4", kPeople[3]);
    four[4] = "000";
    EXPECT_EQ(errorOf([&] { t.DeleteByIds({{2, row("2", kPeople[1])}, {4, four}}); }), kChanged);
    const std::vector<std::int64_t> inFile = fileIds();
    EXPECT_EQ(visibleIds(t), inFile);
    EXPECT_EQ(currentId(t), inFile.front());
}
