// Text the contact book did not write itself: huge cells, NUL bytes, bytes
// that are not UTF-8, scripts and marks of every kind. Stored and read back
// byte for byte; the search matches what a view shows of those bytes (bad
// bytes as U+FFFD each, a NUL as a character of its own).
#include <gtest/gtest.h>

#include <random>

#include "FilterExpression.h"
#include "TestDatabase.h"

using namespace std::string_literals;

namespace {

const std::string kMegabyte = std::string(1 << 20, 'x') + "needle";

// One odd value per row, in firstname; the other texts plain.
const std::vector<std::string> kOdd = {
    kMegabyte,
    "a\0b"s,                    // NUL inside
    "\0"s,                      // only a NUL
    "caf\xC3"s,                 // cut short in a sequence
    "\xFF\xFE wrong"s,          // not UTF-8 at all
    "\xED\xA0\x80 surrogate"s,  // encoded surrogate
    "שלום עולם"s,               // right to left
    "e\xCC\x81 combining"s,     // e + combining acute
    "👍🏽 thumbs"s,         // emoji with a skin tone modifier
    ""s,
};

std::string searchFilter(const std::string& typed) {
    std::string text;
    for (const char* field : {"firstname", "lastname", "address", "phone"}) {
        if (!text.empty()) text += " OR ";
        text += "(" + std::string(field) + " LIKE '%" + typed + "%')";
    }
    return text;
}

// Rows whose texts contain typed as a view shows them, straight from the file.
std::vector<std::int64_t> expectedIds(const std::filesystem::path& file, const std::string& typed) {
    RawDb db(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID", -1, &stmt,
                       nullptr);
    const std::string needle = filter::foldCase(typed);
    std::vector<std::int64_t> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        bool match = false;
        for (int c = 1; c <= 4 && !match; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            const std::string cell(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            match = text && filter::foldCase(cell).find(needle) != std::string::npos;
        }
        if (match) ids.push_back(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return ids;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(OddText, StoredAndReadBackByteForByte) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createContacts(file, {});
    {
        RawDb other(file);  // another program writes the first half
        for (std::size_t i = 0; i < kOdd.size() / 2; ++i)
            other.run("INSERT INTO Table1 (firstname, lastname) VALUES (?, ?)", {kOdd[i], "plain"});
    }
    {
        OpenTable o(file);
        for (std::size_t i = kOdd.size() / 2; i < kOdd.size(); ++i)
            o.table.InsertRecord({std::nullopt, kOdd[i], "plain", std::nullopt, std::nullopt});
        // Edits keep odd bytes too: the NUL-only row gets a new odd value.
        o.table.MoveTo(2);
        o.table.Edit();
        o.table.FieldByName("lastname").setAsString("z\0z"s);
        o.table.Post();
    }
    OpenTable again(file);
    TADOTable& t = again.table;
    ASSERT_EQ(t.RecordCount(), static_cast<int>(kOdd.size()));
    RawDb db(file, SQLITE_OPEN_READONLY);
    const auto fileHex = db.rows("SELECT hex(CAST(firstname AS BLOB)) FROM Table1 ORDER BY ID");
    for (std::size_t i = 0; i < kOdd.size(); ++i) {
        SCOPED_TRACE(i);
        const int row = static_cast<int>(i);
        EXPECT_EQ(fileHex[i], hex(kOdd[i])) << "the file holds the exact bytes";
        EXPECT_EQ(t.CellText(row, 1), kOdd[i]);
        EXPECT_EQ(t.CellText(row, 2), i == 2 ? "z\0z"s : "plain");
        EXPECT_FALSE(t.CellIsNull(row, 1));
        EXPECT_TRUE(t.CellIsNull(row, 3));
        t.MoveTo(row);
        EXPECT_EQ(t.FieldByName("firstname").AsString(), kOdd[i]);
    }
    // The row written with a NUL can still be changed: the guard compares all bytes.
    t.MoveTo(1);
    t.Edit();
    t.FieldByName("phone").setAsString("1");
    EXPECT_NO_THROW(t.Post());
    t.Delete();
    EXPECT_EQ(db.rows("SELECT count(*) FROM Table1 WHERE firstname = CAST(X'610062' AS TEXT)").front(), "0");
}

TEST(OddText, SearchMatchesWhatIsShown) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    std::vector<Contact> rows;
    for (const auto& odd : kOdd) rows.push_back({odd, "zA", "bz", std::nullopt});
    rows.push_back({"ÉMILE", "ÅSTRÖM", "x\xC3\xA9y", "\u212A"});  // capitals, é, Kelvin sign
    createContacts(file, rows);
    OpenTable o(file);

    const std::pair<std::string, std::vector<std::int64_t>> cases[] = {
        {"needle", {1}},  // at the end of a megabyte
        {"xxxxneed", {1}},
        {"ab", {}},      // not across the NUL of "a\0b", nor from "zA" into "bz"
        {"a\0b"s, {2}},  // a NUL typed matches a NUL stored
        {"\0"s, {2, 3}},
        {"\uFFFD", {4, 5, 6}},  // bad bytes show as replacement characters
        {"\uFFFD\uFFFD", {5, 6}},
        {"caf\uFFFD", {4}},
        {"שלום", {7}},
        {"e\xCC\x81", {8}},  // the decomposed form as typed
        {"é", {11}},         // the precomposed one only where it stands
        {"👍🏽", {9}},
        {"🏽", {9}},
        {"émile", {11}},
        {"åström", {11}},
        {"k", {11}},  // Kelvin sign folds to k
        {"ÿ", {}},
    };
    for (const auto& [typed, ids] : cases) {
        SCOPED_TRACE(typed);
        o.table.setFilter(searchFilter(typed));
        EXPECT_EQ(visibleIds(o.table), ids);
        EXPECT_EQ(visibleIds(o.table), expectedIds(file, typed)) << "as a view of the bytes shows them";
    }
}

// Random rows of odd pieces, long and short, so hits fall at every place in
// a row and rows straddle the scan's stretches; the fast search, the general
// evaluator and the file must agree, also after writes.
TEST(OddText, FastSearchAgreesWithTheFileOnRandomOddRows) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {"a",
                                             "B",
                                             "ab",
                                             "\0"s,
                                             "\xFF",
                                             "\xC3",
                                             "É",
                                             "é",
                                             "ß",
                                             "👍",
                                             "1",
                                             " ",
                                             "\u212A",
                                             "k",
                                             std::string(300, 'b'),
                                             std::string(40000, 'a')};
    const auto word = [&] {
        std::string w;
        for (int n = static_cast<int>(random() % 6); n >= 0; --n) {
            const auto k = random() % pieces.size();
            if (k + 1 == pieces.size() && random() % 8) continue;  // few very long cells
            w += pieces[k];
        }
        return w;
    };
    std::vector<Contact> rows;
    for (int i = 0; i < 1500; ++i) rows.push_back({word(), word(), word(), random() % 9 ? Cell(word()) : std::nullopt});
    createContacts(file, rows);

    OpenTable fast(file);
    TADOTable& t = fast.table;
    const std::vector<std::string> typing = {
        "a",
        "ab",
        "b",
        "ba",
        "é",
        "É",
        "\uFFFD",
        "k",
        "1",
        "a1",
        "👍",
        "ß ",
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};
    int step = 0;
    for (const auto& typed : typing) {
        SCOPED_TRACE(typed);
        if (step % 3 == 0) t.InsertRecord({std::nullopt, word(), word(), word(), word()});
        if (step % 3 == 1 && t.RecordCount() > 0) {
            t.MoveTo(static_cast<int>(random() % static_cast<unsigned>(t.RecordCount())));
            t.Edit();
            t.FieldByName("address").setAsString(word());
            t.Post();
        }
        if (step % 4 == 2 && t.RecordCount() > 0) {
            t.MoveTo(static_cast<int>(random() % static_cast<unsigned>(t.RecordCount())));
            t.Delete();
        }
        ++step;
        t.setFilter(searchFilter(typed));
        EXPECT_EQ(visibleIds(t), expectedIds(file, typed));

        OpenTable slow(file);
        slow.table.setFilter(searchFilter(typed) + " OR (ID = -1)");
        EXPECT_EQ(visibleIds(slow.table), visibleIds(t));
        t.setFilter("");
    }
}
