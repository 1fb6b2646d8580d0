// Files that are not what their name says, or damaged part-way, are refused
// with the line where the damage is; the cards before it are not enough.
#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "ExchangeTesting.h"

namespace {

std::vector<ContactRecord> manyContacts(int count) {
    std::vector<ContactRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"First" + std::to_string(i), "Last" + std::to_string(i), "Street " + std::to_string(i), "555"});
    return out;
}

// Each card we write is seven lines: BEGIN, VERSION, N, FN, ADR, TEL, END.
constexpr int kCardLines = 7;

std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(DamagedContactFiles, AreRefusedNamingTheFileAndLine) {
    const std::string cards = vCardText(manyContacts(300), VCardVersion::V4_0);
    const std::string rows = csvText(manyContacts(300));
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"cut.vcf", cards.substr(0, cards.size() - 30),
         "cut.vcf, line 2098: the file ends inside the card begun on line 2094. Nothing was imported."},
        {"nested.vcf", replacedOnce(cards, "N:Last250;", "BEGIN:VCARD\r\nN:Last250;"),
         "nested.vcf, line " + std::to_string(250 * kCardLines + 3) + ": a card begins inside the card begun on line " +
             std::to_string(250 * kCardLines + 1) + ". Nothing was imported."},
        {"colon.vcf",
         replacedOnce(cards, "TEL:555\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nN:Last280",
                      "TEL 555\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nN:Last280"),
         "colon.vcf, line " + std::to_string(279 * kCardLines + 6) +
             ": a card line without ':'. Nothing was imported."},
        {"latin.vcf", replacedOnce(cards, "N:Last299;First299", "N:Last299;F\xE9rst299"),
         "latin.vcf, line " + std::to_string(299 * kCardLines + 3) +
             ": the text is not UTF-8 and the line names no other character set. Nothing was imported."},
        {"charset.vcf", "BEGIN:VCARD\nN;CHARSET=SHIFT_JIS:a;b\nEND:VCARD\n",
         "charset.vcf, line 2: the character set SHIFT_JIS is not supported; save the file as UTF-8. Nothing was "
         "imported."},
        {"really-csv.vcf", rows,
         "really-csv.vcf, line 1: BEGIN:VCARD expected; this is not a vCard file. Nothing was imported."},
        {"stray.vcf", cards + "\r\nhello\r\n",
         "stray.vcf, line " + std::to_string(300 * kCardLines + 2) +
             ": BEGIN:VCARD expected; this is not a vCard file. Nothing was imported."},
        {"open-quote.csv", rows + "a,\"b\r\nc,d\r\n",
         "open-quote.csv, line 302: a quoted field begun on this line never ends. Nothing was imported."},
        {"wide.csv", replacedOnce(rows, "First250,", "First250,x,"),
         "wide.csv, line 252: 5 fields where the header row has 4. Nothing was imported."},
        {"after-quote.csv", replacedOnce(rows, "First200,", "\"First\"200,"),
         "after-quote.csv, line 202: text after a closing quote; a quote inside a quoted field is written twice "
         "(\"\"). "
         "Nothing was imported."},
        {"latin.csv",
         replacedOnce(rows, "Street 280",
                      "Stra\xDF"
                      "e 280"),
         "latin.csv, line 282: the text is not UTF-8. Nothing was imported."},
        {"really-vcard.csv", cards,
         "really-vcard.csv, line 1: the header row names none of the columns firstname, lastname, address and phone "
         "(nor First Name, Last Name, Phone, Address and the like); is this a CSV file of contacts? Nothing was "
         "imported."},
        {"contacts.txt", rows, "contacts.txt: contacts are read from vCard (.vcf) and CSV (.csv) files only."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { readText(c.name, c.text); }), c.message);
}

TEST(DamagedContactFiles, EmptyFilesHoldNoContacts) {
    for (const char* name : {"empty.vcf", "empty.csv"}) {
        const ReadBack back = readText(name, "\xEF\xBB\xBF");
        EXPECT_TRUE(back.contacts.empty()) << name;
    }
}

}  // namespace

namespace {

// Sizes at which a reader that looked at its input again and again (work
// growing with the square of the size) would run for hours: the test
// holding its time limit shows each reader's work grows only with the input.
TEST(HostileContactFiles, ReadersLookAtEachByteAFewTimesOnly) {
    // A soft break joins the next line to a line whose parameters, with
    // their quote left open, go on to the end.
    std::string softBreaks = "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE;X-OPEN=\"a:";
    for (int i = 0; i < 4'000'000; ++i) softBreaks += "=\r\n";
    softBreaks += "b\r\nEND:VCARD\r\n";
    EXPECT_EQ(errorOf([&] { readText("breaks.vcf", softBreaks); }),
              "breaks.vcf, line 2: a card line without ':'. Nothing was imported.");

    // As many phone columns, each with a number of its own.
    constexpr int kColumns = 2'000'000;
    std::string header = "firstname", row = "Ann", phones;
    for (int i = 0; i < kColumns; ++i) {
        header += ",phone";
        row += "," + std::to_string(i);
        phones += (i ? ", " : "") + std::to_string(i);
    }
    const ReadBack back = readText("wide.csv", header + "\r\n" + row + "\r\n");
    ASSERT_EQ(back.contacts.size(), 1u);
    EXPECT_EQ(back.contacts[0], (ContactRecord{"Ann", "", "", phones}));
}

}  // namespace
