#include <gtest/gtest.h>

#include "DataError.h"
#include "FilterExpression.h"
#include "TestDatabase.h"

using filter::Expression;

namespace {

const std::vector<std::string> kFields = {"ID", "firstname", "lastname", "address", "phone"};
const std::vector<std::string_view> kRow = {"12", "Ann", "O'Neil", "1 Elm St", ""};
const std::vector<bool> kNulls = {false, false, false, false, true};  // phone is Null

// "true"/"false" for an accepted text, otherwise the error message.
std::string verdict(const std::string& text) {
    try {
        return Expression::parse(text, kFields).matches(kRow, kNulls) ? "true" : "false";
    } catch (const EDatabaseError& e) {
        return e.what();
    }
}

}  // namespace

TEST(Filter, AcceptsTheGrammarAndEvaluatesRows) {
    const std::pair<const char*, const char*> cases[] = {
        {"firstname = 'ann'", "true"},
        {"FirstName LIKE 'AN%'", "true"},
        {"firstname like '*nn'", "true"},
        {"firstname LIKE 'an'", "false"},  // no wildcard: equality
        {"firstname LIKE 'ANN'", "true"},
        {"lastname = 'O''Neil'", "true"},
        {"lastname = #O'Neil#", "true"},
        {"[lastname] LIKE '%''n%'", "true"},
        {"address LIKE '1_Elm%'", "false"},  // _ is literal
        {"address LIKE '1 E[l]m%'", "false"},
        {"address LIKE '%elm%%'", "true"},
        {"address LIKE '%%%'", "true"},
        {"phone LIKE '%'", "false"},  // Null never satisfies LIKE
        {"phone = ''", "false"},
        {"phone <> 'x'", "false"},
        {"ID = 12", "true"},
        {"ID > 9", "true"},  // numeric, not text order
        {"ID < $20.5", "true"},
        {"ID >= 1.2e1", "true"},
        {"ID <> 12", "false"},
        {"ID = '12'", "true"},
        {"firstname < 'B'", "true"},
        {"firstname >= 'anna'", "false"},
        {"firstname = 'x' OR lastname LIKE 'o%'", "true"},
        {"firstname = 'x' AND lastname = 'o''neil' OR ID = 12", "true"},  // (A AND B) OR C
        {"ID = 12 OR firstname = 'x' AND lastname = 'y'", "true"},
        {"firstname = 'ann' AND (lastname = 'x')", "false"},
        {"(firstname = 'ann' AND ID = 12) OR (phone = '1')", "true"},
        {"((firstname = 'ann')) and ((id = 12 AND address like '1%'))", "true"},
        {"(firstname = 'x' OR lastname = 'y') OR ID = 12", "true"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(verdict(text), expected) << text;
}

TEST(Filter, RejectsBadTextWithClearMessages) {
    const std::pair<const char*, const char*> cases[] = {
        {"firstname LIKE '%a%b%'",
         "Invalid LIKE pattern '%a%b%': the wildcards % and * may stand only at the start and at the end of a "
         "pattern."},
        {"firstname LIKE 'a*b'",
         "Invalid LIKE pattern 'a*b': the wildcards % and * may stand only at the start and at the end of a "
         "pattern."},
        {"(firstname = 'a' OR lastname = 'b') AND ID = 1",
         "Invalid filter \"(firstname = 'a' OR lastname = 'b') AND ID = 1\": conditions joined by OR inside "
         "parentheses cannot be joined to another condition by AND; write (A AND C) OR (B AND C) instead of "
         "(A OR B) AND C."},
        {"email = 'x'", "Invalid filter \"email = 'x'\": field 'email' not found."},
        {"firstname IS NULL",
         "Invalid filter \"firstname IS NULL\": expected an operator (=, <>, <, >, <=, >= or LIKE) at \"IS NULL\"."},
        {"firstname = ", "Invalid filter \"firstname = \": expected a value at its end."},
        {"firstname = 'abc", "Invalid filter \"firstname = 'abc\": a quoted value is not closed."},
        {"(firstname = 'a'", "Invalid filter \"(firstname = 'a'\": expected ')' at its end."},
        {"firstname = 'a' lastname", "Invalid filter \"firstname = 'a' lastname\": unexpected at \"lastname\"."},
        {"address LIKE \"%elm%\"", "Invalid filter \"address LIKE \"%elm%\"\": unexpected character '\"'."},
        {"   ", "Invalid filter \"   \": it has no condition."},
        {"ID = 12abc", "Invalid filter \"ID = 12abc\": '12abc' is not a number."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(verdict(text), expected) << text;
    // Deep nesting is refused before it can exhaust the stack; the message
    // shows only the start of a long text.
    const std::string deep = std::string(100000, '(') + "ID = 1" + std::string(100000, ')');
    const std::string refused = verdict(deep);
    EXPECT_NE(refused.find("parentheses nest deeper than 200 levels"), std::string::npos) << refused.substr(0, 300);
    EXPECT_LT(refused.size(), 400u);
    const std::string fine = std::string(150, '(') + "ID = 12" + std::string(150, ')');
    EXPECT_EQ(verdict(fine), "true") << "moderate nesting still parses";
    // The grouping rule holds on either side of AND.
    EXPECT_NE(verdict("ID = 1 AND (firstname = 'a' OR lastname = 'b')").find("cannot be joined"), std::string::npos);
}

TEST(Filter, RecognisesTheSearchBoxShape) {
    struct Case {
        const char* text;
        bool fast;
        std::string needle;
        std::vector<int> fields;
    };
    const Case cases[] = {
        {"(firstname LIKE '%Ab%') OR (lastname LIKE '%Ab%') OR (address LIKE '%Ab%') OR (phone LIKE '%Ab%')",
         true,
         "ab",
         {1, 2, 3, 4}},
        {"(firstname LIKE '%MÜ''%') OR (phone LIKE '*mü''*')", true, "mü'", {1, 4}},
        {"(firstname LIKE '%a%') OR (lastname LIKE '%b%')", false, "", {}},
        {"(firstname LIKE '%a%') OR (firstname LIKE '%a%')", false, "", {}},
        {"(firstname LIKE '%a%') AND (lastname LIKE '%a%')", false, "", {}},
        {"(firstname LIKE 'a%') OR (lastname LIKE 'a%')", false, "", {}},
        {"(firstname = '%a%') OR (lastname LIKE '%a%')", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Expression e = Expression::parse(c.text, kFields);
        ASSERT_EQ(e.containsAny() != nullptr, c.fast);
        if (!c.fast) continue;
        EXPECT_EQ(e.containsAny()->foldedNeedle, c.needle);
        EXPECT_EQ(e.containsAny()->fields, c.fields);
    }
}

TEST(Filter, FoldsCaseForUnicodeLetters) {
    const std::pair<const char*, const char*> cases[] = {
        {"MÜLLER Müller", "müller müller"},
        {"ŁUKASZ Łukasz", "łukasz łukasz"},
        {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
        {"ΣΊΣΥΦΟΣ ς", "σίσυφοσ σ"},
        {"ДЖОН Ёж", "джон ёж"},
        {"Ǆ ǅ Ǳ", "ǆ ǆ ǳ"},
        {"ẞ \u212A \u017F", "ß k s"},  // sharp s, Kelvin sign, long s
        {"\u0130", "\u0130"},          // dotted capital I has no simple folding
        {"Ａ Ω Ա", "ａ ω ա"},
        {"e é", "e é"},                      // accents stay significant
        {"a\xff\xc3(B", "a\uFFFD\uFFFD(b"},  // shown as one U+FFFD per bad byte
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(filter::foldCase(text), folded) << text;
}

TEST(Filter, RejectedTextLeavesTheTableAsItWas) {
    TempFolder folder;
    const auto file = folder.path() / "d.mdb";
    createContacts(file, {{"Ann", "Lee", "", ""}, {"Bob", "Moss", "", ""}, {"Cora", "Noon", "", ""}});
    OpenTable o(file);
    TADOTable& t = o.table;
    const std::string good = "(firstname LIKE '%o%') OR (lastname LIKE '%o%')";
    t.setFilter(good);
    t.Next();
    ASSERT_EQ(t.CurrentIndex(), 1);

    for (const char* bad : {"(firstname LIKE '%a%b%') OR (lastname LIKE '%a%b%')",
                            "(firstname = 'a' OR lastname = 'b') AND ID = 3", "nosuchfield = 1"}) {
        SCOPED_TRACE(bad);
        try {
            t.setFilter(bad);
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("ADOTable1: Invalid", 0), 0u) << e.what();
        }
        EXPECT_EQ(t.Filter(), good);
        EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{2, 3}));
        EXPECT_EQ(t.CurrentIndex(), 1);
    }
    t.setFilter(good);  // the text in force: no move
    EXPECT_EQ(t.CurrentIndex(), 1);
    t.setFilter("");
    EXPECT_EQ(visibleIds(t), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(t.CurrentIndex(), 0);
}
