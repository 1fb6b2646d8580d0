// Contacts through our own files and back, and files other programs wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ContactWriter.h"
#include "ExchangeTesting.h"

namespace {

// Texts that break naive writers: separators of both formats, escapes,
// quotes, line breaks, letters outside ASCII and outside the BMP, and long
// lines that fold in the middle of a letter.
const std::vector<ContactRecord> kAwkward = {
    {"Anna, Maria", "Berg; Lund", "Main St 1: Flat 2", "+1 555 0100, +1 555 0199"},
    {"back\\slash", "\\n is not a break", "C:\\Temp\\new", "\\"},
    {"\"Quoted\"", "O'Neil", "\"", "''"},
    {"Line\nbreak", "CR\r\nLF", "Street 1\nTown 2\n", "\n"},
    {"Ærøskøbing", "Øster", "Straße 5, München", "☎ 0800"},
    {"\U0001F600 smile", "\U00020BB7野家", "\U0001D11E clef street", "\U0001F4DE"},
    {"", "", "", ""},
    {"OnlyFirst", "", "", ""},
    {"", "OnlyLast", "", "tel:555"},
    {" padded ", "  ", "\t", " 1 "},
    {std::string(40, 'x') + "ééééééééééééééééééééééééééééé", std::string(200, 'y'), std::string(300, ';'),
     "\U0001F600" + std::string(73, '9') + "\U0001F600"},
    // What a spreadsheet would run, and apostrophes of the text's own.
    {"=SUM(A1)", "@cmd", "'=1+1", "+x, -y"},
    {"'", "'hello", "\t=1", "+49 30 1234, -0042, +(1) 555"},
    // Phone fields that are no list of numbers: each goes as one number.
    {"Lead", "", "", ", 555 0100"},
    {"Trail", "", "", "555 0100, "},
    {"Gap", "", "", "555 0100, , 555 0199"},
};

TEST(ContactFiles, AwkwardTextsComeBackUnchangedThroughEveryFormat) {
    // CR LF in a field is written as vCard's one line break; the empty
    // contact is skipped.
    std::vector<ContactRecord> expected = kAwkward;
    expected[3].lastname = "CR\nLF";
    expected.erase(expected.begin() + 6);
    std::vector<ContactRecord> expectedCsv = kAwkward;
    expectedCsv.erase(expectedCsv.begin() + 6);
    const struct {
        const char* name;
        std::string text;
        const std::vector<ContactRecord>& expected;
    } cases[] = {
        {"out.vcf", vCardText(kAwkward, VCardVersion::V4_0), expected},
        {"out.vcf", vCardText(kAwkward, VCardVersion::V3_0), expected},
        {"out.csv", csvText(kAwkward), expectedCsv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ReadBack back = readText(c.name, c.text);
        EXPECT_EQ(back.contacts, c.expected);
        EXPECT_EQ(back.summary.skipped, 1u);
    }
}

// Walks the text from one CR LF to the next. The 75 bytes leave out the line break but include the
// space that opens a continued line, because start is set right after the CR LF.
TEST(ContactFiles, WrittenVCardLinesAreFoldedAtSeventyFiveBytesWithoutSplittingALetter) {
    const std::string text = vCardText(kAwkward, VCardVersion::V4_0);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u) << text.substr(start, end - start);
        // The last CR LF ends the text, so there end equals text.size() - 2 and nothing follows to
        // look at. Elsewhere a space after the break marks a fold, and the byte after that space
        // is the first of the continued text.
        if (end < text.size() - 2 && text[end + 2] == ' ') {
            // UTF-8 continuation bytes have the form 10xxxxxx. A fold inside "é" (C3 A9) would put
            // A9 here, and A9 & C0 is 80; at a letter's start C3 & C0 gives C0.
            EXPECT_NE(static_cast<unsigned char>(text[end + 3]) & 0xC0, 0x80) << "a fold inside a letter";
        }
        start = end + 2;
    }
}

// Several phone numbers are expected in one field joined by ", ", and so are the parts of an
// address. A card with a name but no address or phone still counts as a contact.
TEST(ContactFiles, CardsAnIndependentImplementationWroteAreRead) {
    const ReadBack back = readFixture("vobject_cards.vcf");
    const std::vector<ContactRecord> expected = {
        {"Ingrid", "Åkesson", "Storgatan 4, lgh 1102, Umeå, 903 26, Sweden", "+46 70 111 22 33, +46 90 12 34 56"},
        {"Tomás", "O'Brien; Jr.", "22 Strand St, Kinsale", "021 555 0101"},
        {"Wei", "张", "", "+86 10 5555 0199"},
        {"Nobody", "Else", "", ""},
        {"Emoji \U0001F600", "Back\\slash", "Line one\nLine two, Zürich, ZH 8001", ""},
    };
    EXPECT_EQ(back.contacts, expected);
    EXPECT_EQ(back.summary.skipped, 1u) << "the card with only an e-mail address";
}

// The expected texts are UTF-8 whatever character set the cards name, so both the quoted-printable
// bytes and their character set have to be resolved before the comparison.
TEST(ContactFiles, QuotedPrintableCardsOfVersion21AreDecodedInTheirCharacterSet) {
    const ReadBack back = readFixture("quoted_printable_2_1.vcf");
    const std::vector<ContactRecord> expected = {
        {"Jürgen", "Müller", "Straße des 17. Juni 135, Berlin, 10623, Deutschland", "+49 170 1234567, +49 30 7654321"},
        {"Léa", "François", "", "01 23 45 67 89"},
    };
    EXPECT_EQ(back.contacts, expected);
}

// The expected phones join several numbers with ", ", and the addresses are put together from
// their parts in the same way. Line breaks and semicolons inside a field must survive, and the
// rows passed over are counted in skipped.
TEST(ContactFiles, OtherAddressBooksCsvHeadersMapToOurFields) {
    const struct {
        const char* file;
        std::vector<ContactRecord> expected;
        std::size_t skipped;
    } cases[] = {
        {"outlook_style.csv",
         {{"Ada", "Lovelace", "12 St James’s Square, London, SW1Y 4JH, United Kingdom", "07700 900123, 020 7946 0018"},
          {"Grace", "Hopper", "1 Navy Yard, Bldg 7, Arlington", "703-555-0142"},
          {"Zoë", "Núñez", "Calle Mayor 5\r\n2º B, Madrid, 28013, Spain", "600 111 222"}},
         1},
        {"google_style_semicolons.csv",
         {{"Hanna", "Virtanen", "Mannerheimintie 1\nHelsinki", "+358 40 123 4567, +358 9 876 543"},
          {"Kofi", "Mensah", "Ring Road; East, Accra", "+233 20 000 1111"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ReadBack back = readFixture(c.file);
        EXPECT_EQ(back.contacts, c.expected);
        EXPECT_EQ(back.summary.skipped, c.skipped);
    }
}

// Four spellings of one card must give the same contact. The second has a byte order mark, bare LF
// and no line break after END; the fourth uses bare CR.
TEST(ContactFiles, LineEndsMarksAndFoldsOfAnyKindReadAlike) {
    const ContactRecord expected{"Ωmega", "Pérez", "Calle 1, Sevilla", "+34 600, +34 955"};
    // The third card is folded between the two bytes of "é" (C3 A9) and of "Ω" (CE A9), so lines
    // have to be joined as bytes before they are checked or decoded as UTF-8. Its second phone is
    // a URI whose "tel:" must go. In the fourth, the address without PREF gives way to the one
    // with PREF=1.
    const char* const cards[] = {
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Pérez;Ωmega;;;\r\nADR:;;Calle 1;Sevilla;;;\r\nTEL:+34 600\r\nTEL:+34 "
        "955\r\nEND:VCARD\r\n",
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\nVERSION:4.0\nN:Pérez;Ωmega;;;\nADR:;;Calle 1;Sevilla;;;\nTEL:+34 600\nTEL:+34 955\nEND:VCARD",
        // Folded inside a two-byte letter, with a tab, in lower case, with groups.
        "begin:vcard\r\nversion:4.0\r\nitem1.n:P\xC3\r\n \xA9rez;\xCE\r\n\t\xA9mega;;;\r\nitem2.adr:;;Calle 1;Se\r\n "
        "villa;;;\r\n"
        "tel;type=cell:+34 600\r\ntel;value=uri:tel:+34 955\r\nend:vcard\r\n",
        // Only FN, split at its last space; PREF=2 ranks after PREF=1.
        "BEGIN:VCARD\rVERSION:4.0\rFN:Ωmega Pérez\rADR;PREF=1:;;Calle 1;Sevilla;;;\rADR:;;Other 2;;;;\r"
        "TEL;PREF=2:+34 955\rTEL;PREF=1:+34 600\rEND:VCARD\r",
    };
    for (const char* card : cards) {
        SCOPED_TRACE(card);
        const ReadBack back = readText("x.vcf", card);
        // ASSERT leaves the test when the count is wrong, so contacts[0] below is never read from
        // an empty list.
        ASSERT_EQ(back.contacts.size(), 1u);
        EXPECT_EQ(back.contacts[0], expected);
    }
}

TEST(ContactFiles, AWriterHandsOnEachContactAsItIsWritten) {
    const std::string big(3'000'000, 'x');
    for (const ContactFileKind kind : {ContactFileKind::Csv, ContactFileKind::VCard}) {
        SCOPED_TRACE(kind == ContactFileKind::Csv ? "csv" : "vcf");
        std::size_t handed = 0;
        ContactWriter writer(kind, VCardVersion::V4_0, [&](std::string_view bytes) { handed += bytes.size(); });
        for (int row = 1; row <= 4; ++row) {
            writer.write({"First", "Last", big, "555"});
            EXPECT_GE(handed, row * big.size()) << "row " << row << " is still held";
        }
    }
}

// Runs the Python script on the file and returns what it prints to standard output. The pipe is
// closed by pclose when the function returns, and its exit status is not looked at: a script that
// fails shows up as output that differs from the expected text.
std::string runVobject(const std::string& path) {
    const std::string command = std::string(DEBIAN_PYTHON3) + " " + fixturePath("read_with_vobject.py") + " " + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// The output is compared as one string, so the spacing and escapes of the printed lists count too.
// An empty address or phone is expected as null, an empty name as "".
TEST(ContactFiles, VobjectReadsOurExport) {
    const std::vector<ContactRecord> contacts = {
        {"Anna, Maria", "Berg; Lund", "Main St 1: Flat 2", "+1 555 0100"},
        {"\U0001F600 smile", "back\\slash", "Line one\nLine two", ""},
        {"", "", "", ""},
    };
    const std::string expected = R"([["Anna, Maria", "Berg; Lund", "Main St 1: Flat 2", "+1 555 0100"], )"
                                 R"(["😀 smile", "back\\slash", "Line one\nLine two", null], ["", "", null, null]])";
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("exchange-vobject-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const VCardVersion version : {VCardVersion::V3_0, VCardVersion::V4_0}) {
        const auto path = dir / "out.vcf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script opens it. Binary mode keeps the CR LF line ends as they
        // were written.
        std::ofstream(path, std::ios::binary) << vCardText(contacts, version);
        EXPECT_EQ(runVobject(path.string()), expected) << "version " << (version == VCardVersion::V3_0 ? "3.0" : "4.0");
    }
    // EXPECT_EQ does not leave the test, so the directory is removed after a mismatch as well.
    std::filesystem::remove_all(dir);
}

}  // namespace
