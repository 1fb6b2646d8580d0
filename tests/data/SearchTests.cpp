#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "FilterExpression.h"
#include "TestDatabase.h"

namespace {

// The filter text the search box builds from what the user typed.
std::string searchFilter(const std::string& typed) {
    std::string e;
    for (char c : typed) {
        e += c;
        if (c == '\'') e += '\'';
    }
    if (e.empty()) return "";
    std::string text;
    for (const char* field : {"firstname", "lastname", "address", "phone"}) {
        if (!text.empty()) text += " OR ";
        text += "(" + std::string(field) + " LIKE '%" + e + "%')";
    }
    return text;
}

}  // namespace

TEST(Search, TypedTextSelectsRows) {
    TempFolder folder;
    const auto file = folder.path() / "Database1.mdb";
    createContacts(file, {
                             {"Anna", "Müller", "Hauptstraße 5", "030 1234"},           // 1
                             {"ŁUKASZ", "Nowak", "ul. Długa 1", "22 555"},              // 2
                             {"Olaf", "MÜLLER", "Ring 2", "+49 89"},                    // 3
                             {"łukasz", "Kowalski", "x') OR ('1'='1", ""},              // 4
                             {"", "", "", ""},                                          // 5
                             {std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // 6
                             {"Jo  Ann", "Smith", "Elm Road", "555 0101"},              // 7
                             {"Seán", "O'Neil", "Quay", "353"},                         // 8
                             {"Zoë", "Brontë", "Haworth", ""},                          // 9
                         });
    OpenTable o(file);
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        {"müller", {1, 3}},
        {"MÜLLER", {1, 3}},
        {"Łukasz", {2, 4}},
        {"łUKASZ", {2, 4}},
        {"ANNA", {1}},
        {"ann", {1, 7}},
        {"olaf", {3}},      // first name
        {"nowak", {2}},     // last name
        {"hauptstr", {1}},  // address
        {"1234", {1}},      // phone
        {"6", {}},          // only in an ID, which is never searched
        {"  ", {7}},        // a run of blanks is a search text too
        {"x') OR ('1'='1", {4}},
        {"o'neil", {8}},
        {"'", {4, 8}},
        {"ë", {9}},
        {"STRASSE", {}},  // simple folding: ß is not ss
        {"Straße", {1}},
        {"e", {1, 3, 7, 8}},
        {"qqq", {}},
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& [typed, ids] : cases) {
        SCOPED_TRACE(typed);
        o.table.setFilter(searchFilter(typed));
        EXPECT_EQ(visibleIds(o.table), ids);
        EXPECT_EQ(o.table.CurrentIndex(), ids.empty() ? -1 : 0);
    }
    // A wildcard typed on its own is refused; one at the end of a word is a run and passes.
    EXPECT_ANY_THROW(o.table.setFilter(searchFilter("a%b")));
    o.table.setFilter(searchFilter("%"));
    EXPECT_EQ(visibleIds(o.table), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 7, 8, 9})) << "Null rows never match";
}

// Narrowing from earlier results and the result cache must agree with a
// full evaluation, also after writes in between.
TEST(Search, CachedAndNarrowedResultsMatchAFullScan) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"an", "na", "b", "Ä", "ä", "ł", "Ł", "e", "ss", "ß", " ", "'", "o", "N"};
    const auto word = [&] {
        std::string w;
        for (int n = random() % 5; n >= 0; --n) w += pieces[random() % pieces.size()];
        return w;
    };
    std::vector<Contact> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back({word(), word(), word(), word()});
    rows[10] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    createContacts(file, rows);

    OpenTable fast(file);
    TADOTable& t = fast.table;
    const std::vector<std::string> typing = {"a",  "an", "ann", "an", "a",   "",   "ä", "äb", "Ä",  "ł",
                                             "łn", "ł",  "n",   "na", "nan", "na", "ß", "ss", " '", "e"};
    const auto someWrites = [&](int step) {
        if (step % 3 == 0) t.InsertRecord({std::nullopt, word(), word(), word(), word()});
        if (step % 4 == 1 && t.RecordCount() > 0) {
            t.MoveTo(t.RecordCount() / 2);
            t.Edit();
            t.FieldByName("lastname").setAsString(word());
            t.Post();
        }
        if (step % 5 == 2 && t.RecordCount() > 0) {
            t.MoveTo(t.RecordCount() / 3);
            t.Delete();
        }
    };
    // Typed with writes between keystrokes (each write forgets what was
    // found), then again without (each keystroke narrows what was found).
    for (const bool writes : {true, false})
        for (std::size_t step = 0; step < typing.size(); ++step) {
            const std::string& typed = typing[step];
            SCOPED_TRACE(typed + (writes ? " after writes" : ""));
            if (writes) someWrites(static_cast<int>(step));
            const std::string text = searchFilter(typed);
            t.setFilter(text);

            // The same condition in a shape that goes through the general evaluator.
            OpenTable slow(file);
            slow.table.setFilter(text.empty() ? "" : text + " OR (ID = -1)");
            EXPECT_EQ(visibleIds(t), visibleIds(slow.table));

            // And straight from the file.
            std::vector<std::int64_t> expected;
            const std::string needle = filter::foldCase(typed);
            RawDb db(file, SQLITE_OPEN_READONLY);
            for (const auto& line : db.rows("SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID")) {
                std::vector<std::string> cells;
                std::size_t from = 0;
                for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
                    cells.push_back(line.substr(from, bar - from));
                cells.push_back(line.substr(from));
                bool match = needle.empty();
                for (std::size_t c = 1; c < cells.size() && !match; ++c)
                    match = cells[c] != "<null>" && filter::foldCase(cells[c]).find(needle) != std::string::npos;
                if (match) expected.push_back(std::stoll(cells[0]));
            }
            EXPECT_EQ(visibleIds(t), expected);
        }
}

namespace {

// IDs (from 1) of the rows where some non-Null cell holds the typed text,
// ignoring case: the plain scan every search must agree with.
std::vector<std::int64_t> plainScan(const std::vector<Contact>& rows, const std::string& typed) {
    const std::string needle = filter::foldCase(typed);
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool match = std::any_of(rows[i].begin(), rows[i].end(), [&](const Cell& cell) {
            return cell && filter::foldCase(*cell).find(needle) != std::string::npos;
        });
        if (match) ids.push_back(static_cast<std::int64_t>(i) + 1);
    }
    return ids;
}

}  // namespace

// Narrowing reads a copy of the found rows' texts when that copy is small
// next to the table's text, and the rows where they lie otherwise. Many short
// rows and a few long ones put results on both sides of that bound (few rows
// with much text, many with little), and several results held at once make
// older ones give their copies up; whichever way a letter is searched, it
// must find what a plain scan finds.
TEST(Search, NarrowingFindsWhatAPlainScanFinds) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {"an", "na", "b", "Ä", "ä", "Ł", "e", "o", "N", " "};
    const auto word = [&](int most) {
        std::string w;
        for (int n = static_cast<int>(random() % most); n >= 0; --n) w += pieces[random() % pieces.size()];
        return w;
    };
    std::vector<Contact> rows;
    for (int i = 0; i < 2000; ++i) rows.push_back({word(5), word(5), word(5), word(5)});
    // Long rows: few, yet a good share of the table's text, of letters the
    // short rows lack.
    const auto longWord = [&] {
        std::string w;
        for (int n = 0; n < 9000; ++n) w += "xy "[random() % 3];
        return w;
    };
    for (const int i : {100, 900, 1700})
        rows[static_cast<std::size_t>(i)][2] = longWord() + "zq" + std::to_string(i) + longWord();
    for (const int i : {5, 1200}) rows[static_cast<std::size_t>(i)][1] = "Zq" + word(3);
    rows[10] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    rows[500] = {std::string("an\0zq", 5), std::nullopt, "", "ÄN"};  // a cell with a NUL of its own
    createContacts(file, rows);

    OpenTable o(file);
    // Each typed letter by letter, then deleted again.
    const std::vector<std::vector<std::string>> typings = {
        {"a", "an", "ann", "anna"},                   // one big result narrowed to small ones
        {"y", "y ", "z", "zq", "zq1", "zq17"},        // few rows, much text
        {"ä", "än", "änb", "änbe"},                   // rows with folded copies
        {"nan", "än", "ann", "nanb", "änb", "annb"},  // later copies push out the first one
        {"e", "o", "b", "eo", "ob", "obe"},
        {"n", "na", "nan", "nana"},
    };
    for (const auto& typing : typings) {
        std::vector<std::string> keys = typing;
        keys.insert(keys.end(), typing.rbegin() + 1, typing.rend());
        for (const std::string& typed : keys) {
            SCOPED_TRACE(typed);
            o.table.setFilter(searchFilter(typed));
            EXPECT_EQ(visibleIds(o.table), plainScan(rows, typed));
        }
    }
}
