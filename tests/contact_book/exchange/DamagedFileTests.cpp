// Files that are not what their name says, or damaged part-way, are refused
// with the line where the damage is; the cards before it are not enough.
#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "ExchangeTesting.h"

namespace {

// The number in each text makes it unique once a separator follows it, so a test can damage one
// chosen contact: "First250," occurs in a single row. The phone is the same in all of them.
std::vector<ContactRecord> manyContacts(int count) {
    std::vector<ContactRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"First" + std::to_string(i), "Last" + std::to_string(i), "Street " + std::to_string(i), "555"});
    return out;
}

// Each card we write is seven lines: BEGIN, VERSION, N, FN, ADR, TEL, END.
constexpr int kCardLines = 7;

// ASCII text as UTF-16LE, without a byte-order mark.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

// Changes the first match only, so the searched text has to pin down the intended card or row. A
// missing text is recorded as a failure by EXPECT_NE, which does not stop the test; replace at
// npos then throws std::out_of_range.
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
        std::string encoding = {};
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
        {"charset.vcf", "BEGIN:VCARD\nN;CHARSET=X-KLINGON;ENCODING=QUOTED-PRINTABLE:a;b\nEND:VCARD\n",
         "charset.vcf, line 2: the character set X-KLINGON is not supported; save the file as UTF-8. Nothing was "
         "imported."},
        {"qp-cut.vcf", cards + "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:M=FCller;=\r\n",
         "qp-cut.vcf, line " + std::to_string(300 * kCardLines + 3) +
             ": the quoted-printable value ends in '=', which carries it on to the next line, but the file ends there: "
             "it is cut short. Nothing was imported."},
        {"qp-end.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:M=FCller;=\r\nEND:VCARD\r\n",
         "qp-end.vcf, line 3: the quoted-printable value ends in '=', which carries it on to the next line, but the "
         "next line ends the card: the value is cut short. Nothing was imported."},
        {"utf16.vcf", utf16le(cards),
         "utf16.vcf: the file seems to be UTF-16LE text without the byte-order mark that tells so; save it as UTF-8 "
         "(or UTF-16 with the mark), or give --encoding UTF-16LE. Nothing was imported."},
        {"utf16.csv", std::string(1, '\0') + utf16le(rows).substr(0, 2001),
         "utf16.csv: the file seems to be UTF-16BE text without the byte-order mark that tells so; save it as UTF-8 "
         "(or UTF-16 with the mark), or give --encoding UTF-16BE. Nothing was imported."},
        {"latin-as-utf8.csv",
         replacedOnce(rows, "Street 280",
                      "Stra\xDF"
                      "e 280"),
         "latin-as-utf8.csv, line 282: the text is not UTF-8 here; give the file's encoding with --encoding. Nothing "
         "was imported.",
         "UTF-8"},
        {"klingon.csv", rows,
         "klingon.csv: the encoding \"KLINGON\" is not one this system knows (iconv -l lists those it does). Nothing "
         "was imported.",
         "KLINGON"},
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
        {"really-vcard.csv", cards,
         "really-vcard.csv, line 1: the header row names none of the columns firstname, lastname, address and phone "
         "(nor First Name, Last Name, Phone, Address and the like); is this a CSV file of contacts? Nothing was "
         "imported."},
        {"contacts.txt", rows, "contacts.txt: contacts are read from vCard (.vcf) and CSV (.csv) files only."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { readText(c.name, c.text, {c.encoding}); }), c.message);
}

TEST(DamagedContactFiles, EmptyFilesHoldNoContacts) {
    for (const char* name : {"empty.vcf", "empty.csv"}) {
        // The text is a UTF-8 byte order mark and nothing else. Both readers have to return no
        // contacts here, without complaining of a missing BEGIN:VCARD or header row.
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
