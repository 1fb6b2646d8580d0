// The readers' table of cases: what other programs write, in their
// encodings, and what each becomes in our four fields.
#include <gtest/gtest.h>

#include "ExchangeTesting.h"

namespace {

// UTF-16 bytes of a text of one plane, in either byte order, with or without its mark.
std::string utf16(std::u16string_view text, bool littleEndian, bool mark = true) {
    std::string out;
    const auto put = [&](char16_t c) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    };
    if (mark) put(0xFEFF);
    for (const char16_t c : text) put(c);
    return out;
}

struct ReaderCase {
    const char* what;
    const char* file;  // its ending chooses the reader
    std::string text;
    std::vector<ContactRecord> contacts;
    std::size_t skipped = 0;
    std::string readAs = {};    // the summary's encoding
    std::string encoding = {};  // the user's
};

const ReaderCase kCases[] = {
    {"a comma in a street of 2.1, and unescaped in 3.0, keeps one space",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Anna\r\nADR;HOME:;;Main St 1, Flat 2;Town;;;\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nADR:;;Main St 1,Flat 2;Town;;;\r\nEND:VCARD\r\n",
     {{"Anna", "Berg", "Main St 1, Flat 2, Town", ""}, {"Anna", "Berg", "Main St 1, Flat 2, Town", ""}}},
    {"numbers listed with ' ::: ' in one phone are numbers of their own",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL:+1 555 0100 ::: +1 555 0199\r\nTEL;TYPE=cell:+1 555 "
     "0123\r\nEND:VCARD\r\n",
     {{"Ann", "Lee", "", "+1 555 0100, +1 555 0199, +1 555 0123"}}},
    {"cards with nothing in the four fields are skipped, an empty N too",
     "x.vcf",
     "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nEMAIL:a@example.org\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nEND:VCARD\n",
     {{"Ann", "Lee", "", ""}},
     2},
    {"a name in base64 is decoded, in its character set",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN;ENCODING=b:TcO8bGxlcjtKw7xyZ2VuOzs7\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=BASE64:RnJhbudvaXM7TOlh\r\n\r\nEND:VCARD\r\n",
     {{"Jürgen", "Müller", "", ""}, {"Léa", "François", "", ""}}},
    {"an agent's embedded card belongs to its card, nested or not",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Big\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Friday;Girl\r\n"
     "TEL:555 0001\r\nEND:VCARD\r\nTEL:555 0100\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Other;One\r\nAGENT:BEGIN:VCARD\r\nN:Inner;In\r\nAGENT:\r\nBEGIN:VCARD\r\n"
     "N:Deep;Er\r\nEND:VCARD\r\nEND:VCARD\r\nEND:VCARD\r\n",
     {{"Big", "Boss", "", "555 0100"}, {"One", "Other", "", ""}}},
    {"a quoted-printable line break is one line feed",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Anna\r\nADR;ENCODING=QUOTED-PRINTABLE:;;Line one=0D=0ALine two=0D;Town;;;"
     "\r\nEND:VCARD\r\n",
     {{"Anna", "Berg", "Line one\nLine two\n, Town", ""}}},
    {"a company's card names it whole as the last name; a person's card with an ORG keeps the person",
     "x.vcf",
     "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nORG:Acme Widgets Ltd;Sales\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nFN:Globex Corporation\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Initech Inc\nORG:Initech Inc;\nX-ABShowAs:COMPANY\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nX-ABShowAs:COMPANY\nFN:Umbrella Group Holding\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nFN:Ada King Lovelace\nORG:Analytical Engines\nEND:VCARD\n",
     {{"", "Acme Widgets Ltd", "", ""},
      {"", "Globex Corporation", "", ""},
      {"", "Initech Inc", "", ""},
      {"", "Umbrella Group Holding", "", ""},
      {"Ada King", "Lovelace", "", ""}}},
    {"a 2.1 card in Latin-1 without CHARSET",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xFC"
     "ller;J\xFC"
     "rgen\r\nADR:;;Stra\xDF"
     "e 1;K\xF6ln;;;\r\nEND:VCARD\r\n",
     {{"Jürgen", "Müller", "Straße 1, Köln", ""}},
     0,
     "Windows-1252"},
    {"a card not in UTF-8 is read in the character set its lines name",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-7:\xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2;\xCD\xDF"
     "\xEA\xEF\xF2\r\nEND:VCARD\r\n",
     {{"Νίκος", "Παπαδόπουλος", "", ""}},
     0,
     "ISO-8859-7"},
    {"quoted-printable bytes without CHARSET that are not UTF-8",
     "x.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\r\nEND:VCARD\r\n",
     {{"Jürgen", "Müller", "", ""}},
     0,
     "Windows-1252"},
    {"UTF-16 with its mark, little-endian",
     "x.vcf",
     utf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Øster;Ærø;;;\r\nTEL:☎ 0800\r\nEND:VCARD\r\n", true),
     {{"Ærø", "Øster", "", "☎ 0800"}},
     0,
     "UTF-16LE"},
    {"UTF-16 with its mark, big-endian",
     "x.csv",
     utf16(u"firstname,lastname,address,phone\r\nÆrø,Øster,,☎ 0800\r\n", false),
     {{"Ærø", "Øster", "", "☎ 0800"}},
     0,
     "UTF-16BE"},
    {"UTF-16 without its mark, as the user says",
     "x.csv",
     utf16(u"firstname,lastname\r\nÆrø,Øster\r\n", true, false),
     {{"Ærø", "Øster", "", ""}},
     0,
     "UTF-16LE",
     "UTF-16LE"},
    {"Latin-1 with a byte Windows-1252 leaves out",
     "x.csv",
     "firstname,lastname\r\nA\x81,Ren\xE9\r\n",
     {{"A\u0081", "René", "", ""}},
     0,
     "ISO-8859-1"},
    {"the encoding the user gives wins over Windows-1252",
     "x.csv",
     "firstname,lastname\r\n\xA4uro,Ren\xE9\r\n",
     {{"€uro", "René", "", ""}},
     0,
     "ISO-8859-15",
     "ISO-8859-15"},
    {"a row of empty fields is skipped",
     "x.csv",
     "firstname,lastname,address,phone\r\n,,,\r\nAnn,,,\r\n\"\",\"\",,\r\n",
     {{"Ann", "", "", ""}},
     2},
    {"numbers listed with ' ::: ' in one CSV cell",
     "x.csv",
     "Name,Given Name,Family Name,Phone 1 - Value,Phone 2 - Value\r\nAnn Lee,Ann,Lee,+1 555 ::: +1 556,+1 557\r\n",
     {{"Ann", "Lee", "", "+1 555, +1 556, +1 557"}}},
    {"a company's row names it whole as the last name",
     "x.csv",
     "Name,Given Name,Family Name,Organization 1 - Name\r\nAcme Widgets Ltd,,,Acme Widgets Ltd\r\n"
     "Ada King Lovelace,,,Analytical Engines\r\n,,,Globex Corporation\r\n",
     {{"", "Acme Widgets Ltd", "", ""}, {"Ada King", "Lovelace", "", ""}, {"", "Globex Corporation", "", ""}}},
    {"Outlook's and Google's company columns",
     "x.csv",
     "First Name,Last Name,Company,Organization Name\r\n,,Initech Inc,\r\nAnn,Lee,Initech Inc,\r\n,,,Umbrella "
     "Group\r\n",
     {{"", "Initech Inc", "", ""}, {"Ann", "Lee", "", ""}, {"", "Umbrella Group", "", ""}}},
    {"the apostrophe before a formula is taken off, others stay",
     "x.csv",
     "firstname,lastname,address,phone\r\n'=1+1,'hello,'+49 30,''-x\r\n\"'@a\",'',\"'\t1\",'-\r\n",
     {{"=1+1", "'hello", "'+49 30", "'-x"}, {"@a", "''", "\t1", "'-"}}},
};

TEST(ContactFileReaders, ReadWhatOtherProgramsWrite) {
    for (const ReaderCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ReadBack back = readText(c.file, c.text, {c.encoding});
        EXPECT_EQ(back.contacts, c.contacts);
        EXPECT_EQ(back.summary.skipped, c.skipped);
        EXPECT_EQ(back.summary.encoding, c.readAs);
    }
}

TEST(ContactFileReaders, ACardKeepsItsUidAndItsTextAsRead) {
    const std::string first =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID: urn:uuid:4f1c\\,9 \r\nN:Lee;Ann;;;\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n SkZJRg==\r\nX-FOO;X-P=\"a:b\":bar\r\nEND:VCARD";
    const std::string second = "begin:vcard\nversion:4.0\nfn:Bo Berg\nuid:other\nuid:ignored\nend:vcard";
    const struct {
        const char* file;
        std::string text;
        std::vector<std::string> uids, cards;
    } cases[] = {
        {"x.vcf", "\xEF\xBB\xBF" + first + "\r\n\r\n" + second + "\n", {"urn:uuid:4f1c,9", "other"}, {first, second}},
        // Converted from Windows-1252: the card is the converted text.
        {"x.vcf", "BEGIN:VCARD\r\nN:M\xFCller;\r\nEND:VCARD\r\n", {""}, {"BEGIN:VCARD\r\nN:Müller;\r\nEND:VCARD"}},
        {"x.csv", "firstname\r\nAnn\r\n", {""}, {""}},
        // A card our own writer makes of the four fields and a UID keeps no
        // text: it is written again from them. One thing more, and it does.
        {"x.vcf",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nADR:;;1 Elm St\\, Leeds;;;;\r\nTEL:555-1\r\n"
         "TEL:555-2\r\nUID:u1\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=cell:555-1\r\nUID:u2\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Dr Ann Lee\r\nUID:u3\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nREV:20260101T000000Z\r\nUID:u4\r\nEND:VCARD\r\n",
         {"u1", "u2", "u3", "u4"},
         {"", "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=cell:555-1\r\nUID:u2\r\nEND:VCARD",
          "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Dr Ann Lee\r\nUID:u3\r\nEND:VCARD",
          "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nREV:20260101T000000Z\r\nUID:u4\r\nEND:"
          "VCARD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadBack back = readText(c.file, c.text);
        ASSERT_EQ(back.contacts.size(), c.uids.size());
        for (std::size_t i = 0; i < c.uids.size(); ++i) {
            EXPECT_EQ(back.contacts[i].uid, c.uids[i]);
            EXPECT_EQ(back.contacts[i].card, c.cards[i]);
        }
    }
}

TEST(ContactFileReaders, AnOutlookExportInWindows1252IsRead) {
    const ReadBack back = readFixture("outlook_windows_1252.csv");
    const std::vector<ContactRecord> expected = {
        {"José", "García", "Calle Mayor 5, Madrid", "+34 600 111 222"},
        {"", "Café € Bistro", "Rue de l’Église 2, Liège", "+32 4 555 01 02"},
    };
    EXPECT_EQ(back.contacts, expected);
    EXPECT_EQ(back.summary.encoding, "Windows-1252");
}

}  // namespace
