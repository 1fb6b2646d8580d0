// Texts that stress storage and search: huge, right-to-left, combining,
// emoji, and bytes another program wrote that are not valid UTF-8 at all.
// What is stored comes back byte for byte, and typing what the grid shows
// into the search box finds the row.
#include <gtest/gtest.h>

#include "DataError.h"
#include "SearchFilter.h"
#include "ContactTable.h"
#include "Support.h"

using namespace robust;

namespace {

// In column order without the ID: kFields[i] is column i + 1 of the table, a shift the tests below
// apply whenever they call CellText.
const char* const kFields[] = {"firstname", "lastname", "address", "phone"};

struct Table : ContactTable {
    explicit Table(const fs::path& file) : ContactTable("Data Source=" + file.string()) {}
    // Types into the search box; the IDs of the rows left visible.
    std::vector<std::int64_t> search(const std::string& typed) {
        // The filter stays set after the search and the next call replaces it. Code that needs all
        // rows again has to clear it first.
        table.setFilter(
            searchFilterText(QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()))).toStdString());
        std::vector<std::int64_t> ids;
        for (int i = 0; i < table.RecordCount(); ++i) ids.push_back(std::stoll(std::string(table.CellText(i, 0))));
        return ids;
    }
};

// The TEXT columns matter for the foreign values further down: SQLite turns a number bound for
// such a column into text before storing it, so 2.5 becomes "2.5", while a blob stays a blob.
void createEmptyContacts(const fs::path& file) {
    RawDb db(file);
    db.exec(
        "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, lastname TEXT,"
        " address TEXT, phone TEXT)");
}

struct OddText {
    const char* name;
    std::string stored;
    std::string typed;  // part of what the grid shows
};

// Each text goes through three stages: read back from the row just inserted, read again through a
// second table opened on the same file, and found by search. Several typed texts differ from the
// stored ones in case, so the search must fold case beyond ASCII.
TEST(OddText, StoredReadBackAndFoundByWhatIsShown) {
    const OddText cases[] = {
        {"1 MB", std::string((1 << 20) - 11, 'm') + "tail-needle", "tail-needle"},
        {"Hebrew", "שלום עולם", "עולם"},
        {"Arabic", "مرحبا بالعالم", "بالعالم"},
        {"combining marks", "Zoe\u0308 Cafe\u0301", "cafe\u0301"},
        {"emoji sequences", "👩‍👩‍👧 home 🇩🇪", "👩‍👩‍👧"},
        {"bidi override", "abc\u202Eolleh\u202C", "OLLEH"},
        {"accented capitals", "ÉCOLE Ärger", "école"},
        {"final sigma", "ΟΔΟΣ", "οδος"},
        {"quote", "O'Neil", "o'neil"},
    };
    TempDir dir("robust-text");
    createEmptyContacts(dir.file());
    std::vector<std::int64_t> ids;
    {
        Table t(dir.file());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            // The first value is the ID, left for the database to assign. The filler "r" contains
            // none of the typed texts, so each search must find exactly one row.
            std::vector<std::optional<std::string>> values = {std::nullopt, "r", "r", "r", "r"};
            // The texts rotate through the four fields: case 5 gives 5 % 4 = 1 and lands in
            // values[2], the lastname.
            values[1 + i % 4] = cases[i].stored;
            t.table.InsertRecord(values);
            // Relies on the new record being the current one after the insert.
            ids.push_back(t.table.FieldByName("ID").AsInteger());
            EXPECT_EQ(t.table.FieldByName(kFields[i % 4]).AsString(), cases[i].stored);
        }
    }
    Table t(dir.file());  // what the file holds, read afresh
    ASSERT_EQ(t.table.RecordCount(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int field = 1 + static_cast<int>(i % 4);
        EXPECT_EQ(t.table.CellText(static_cast<int>(i), field), cases[i].stored);
        t.table.MoveTo(static_cast<int>(i));
        EXPECT_EQ(t.table.FieldByName(kFields[i % 4]).AsString(), cases[i].stored);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(t.search(cases[i].typed), std::vector<std::int64_t>{ids[i]});
    }
}

// Values put in by another program through the C API, as raw bytes or with
// storage classes the program never writes itself.
struct Foreign {
    const char* name;
    std::function<void(sqlite3_stmt*, int)> bind;
    std::string shownBytes;  // what the data layer hands to the grid
    std::string typed;
};

// The explicit length lets SQLite store bytes after a NUL as well, and SQLITE_TRANSIENT makes it
// take its own copy, so the string need not outlive the call.
void bindBytes(sqlite3_stmt* st, int i, const std::string& bytes) {
    sqlite3_bind_text(st, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

TEST(OddText, BytesFromAnotherProgramSurviveReadsSearchesAndEditsOfOtherFields) {
    using namespace std::string_literals;
    // The bytes ff and fe occur nowhere in UTF-8, and the closing c3 is a lead byte with nothing
    // after it.
    const std::string invalid = "ab\xff\xfe-xyzzy-\xc3";
    const std::string overlong = "\xc0\xaf\xed\xa0\x80-plugh";
    // The s suffix keeps the whole literal; built from a plain char pointer, the string would end
    // at "before".
    const std::string withNul = "before\0after"s;
    const std::string blob = "blob\x01\x02-quux";
    const Foreign cases[] = {
        {"invalid UTF-8", [&](sqlite3_stmt* s, int i) { bindBytes(s, i, invalid); }, invalid, "xyzzy"},
        {"overlong and surrogate", [&](sqlite3_stmt* s, int i) { bindBytes(s, i, overlong); }, overlong, "plugh"},
        {"embedded NUL", [&](sqlite3_stmt* s, int i) { bindBytes(s, i, withNul); }, withNul, "after"},
        {"blob",
         [&](sqlite3_stmt* s, int i) {
             sqlite3_bind_blob(s, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
         },
         blob, "quux"},
        {"integer", [](sqlite3_stmt* s, int i) { sqlite3_bind_int64(s, i, 5551234); }, "5551234", "51234"},
        {"real", [](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, i, 2.5); }, "2.5", "2.5"},
    };
    TempDir dir("robust-bytes");
    createEmptyContacts(dir.file());
    {
        RawDb db(dir.file());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db.handle(),
                               "INSERT INTO Table1(ID, firstname, lastname, address, phone) VALUES (?, ?, ?, ?, ?)", -1,
                               &st, nullptr);
            sqlite3_bind_int64(st, 1, static_cast<std::int64_t>(i) + 1);
            // Placeholder 1 is the ID, so field f belongs to placeholder f + 2. For case 5 the
            // foreign value goes to f = 1, the lastname, through placeholder 3.
            for (int f = 0; f < 4; ++f) {
                if (static_cast<std::size_t>(f) == i % 4)
                    cases[i].bind(st, f + 2);
                else
                    sqlite3_bind_text(st, f + 2, "r", 1, SQLITE_STATIC);
            }
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db.handle());
            sqlite3_finalize(st);
        }
    }
    Table t(dir.file());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int field = static_cast<int>(i % 4);
        EXPECT_EQ(t.table.CellText(static_cast<int>(i), field + 1), cases[i].shownBytes);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(t.search(cases[i].typed), std::vector<std::int64_t>{static_cast<std::int64_t>(i) + 1});
    }
    // The last search left a single row visible, and MoveTo below counts on row i being the row
    // with ID i + 1.
    t.table.setFilter("");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int field = static_cast<int>(i % 4);
        // The next field, wrapping round: for the phone, 3, it is the firstname, 0. The foreign
        // value itself is left untouched by the edit.
        const int other = (field + 1) % 4;
        t.table.MoveTo(static_cast<int>(i));
        t.table.Edit();
        t.table.FieldByName(kFields[other]).setAsString("edited");
        try {
            t.table.Post();
        } catch (const EDatabaseError& e) {
            ADD_FAILURE() << "editing a neighbouring field failed: " << e.what();
        }
        // Taken from the file after the post, so a foreign value that was rewritten in altered
        // form along with its neighbour shows up here.
        const Texts inFile = fileRows(dir.file()).at(static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(inFile[field], cases[i].shownBytes);
    }
    // Deleting such a row must not be mistaken for a row changed elsewhere.
    while (t.table.RecordCount() > 0) {
        SCOPED_TRACE(t.table.CellText(0, 0));
        t.table.First();
        // ASSERT leaves the test at the first failure; with EXPECT a row that cannot be deleted
        // would keep the loop running forever.
        ASSERT_NO_THROW(t.table.Delete());
    }
    EXPECT_TRUE(fileRows(dir.file()).empty());
}

}  // namespace
