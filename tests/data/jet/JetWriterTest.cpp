// Each fixture the Jet writer makes is read back by an independent reader,
// mdb-export, which must print exactly the rows written.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "JetFixtures.h"

using namespace jetfixture;

namespace {

// Repeats whole units until at least length UTF-8 bytes are there, so no character is cut and the
// result may overshoot: 1500 with an 8-byte unit gives 1504. The unit must not be empty, or the
// loop would not end.
std::string longText(std::size_t length, const std::string& unit) {
    std::string out;
    while (out.size() < length) out += unit;
    return out;
}

// One file to write and read back; name only labels a failure.
struct WriterCase {
    const char* name;
    std::vector<Table> tables;
    Options options;
};

std::vector<WriterCase> writerCases() {
    const std::vector<Row> odd = {
        {"1", "Łukasz", "Wiśniewski", "ul. Ogrodowa 7", "+48 22 555 01 77"},  // two-byte runs in a compressed text
        {"2", "", std::nullopt, "", std::nullopt},                            // empty and Null
        {"3", "Quote \"q\", comma", "línea\nnueva", "tab\there", "Ā一ĀЖ"},    // zero low bytes: never compressed
        {"40", "Ελένη", "Παπαδοπούλου", "Οδός Αθηνάς 5", "☎ phone"},
        {"41", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // Sizes are chosen by their encoded length. The 1504 bytes of the second row are 1316
    // characters, 1318 bytes compressed, which fits one page; the third row comes to 24005 bytes
    // and needs six.
    Table memoTable{"Table1",
                    {{"ID", ColumnType::Long},
                     {"firstname", ColumnType::Text},
                     {"lastname", ColumnType::Text},
                     {"address", ColumnType::Memo},
                     {"phone", ColumnType::Text}},
                    {{"1", "Inline", "Memo", "Hauptstraße 1", "1"},
                     {"2", "One", "Page", longText(1500, "Straße "), "2"},               // a long-value page of its own
                     {"3", "Chained", "Pages", longText(30000, "Ünïcode ") + "Ω", "3"},  // a chain of pages
                     {"4", "Empty", "Memo", "", std::nullopt},
                     {"5", "Null", "Memo", std::nullopt, "5"}}};
    Table missing = contactsTable({{"1", "Ann", "Lee", "1 Road", "555"}});
    // Cells and column go together, since row() throws when their counts differ.
    for (Row& r : missing.rows) r.pop_back();
    missing.columns.pop_back();
    Table other = contactsTable(sampleContacts());
    other.name = "Kontakte";
    std::vector<Row> many;
    // IDs run 3, 6, 9 and so on, so an ID is not the row's position. The rows fill about forty
    // data pages.
    for (int i = 1; i <= 3000; ++i)
        many.push_back(
            {std::to_string(i * 3), "First" + std::to_string(i), "Läst", "Street " + std::to_string(i), "555"});

    // Outside the BMP both encodings occur even in compressed files: a text with U+1F600 or
    // U+20000 has a unit with a zero low byte and stays plain, while U+1D11E and U+2A6A5 go into
    // two-byte runs.
    return {
        {"sample contacts", {contactsTable(sampleContacts())}, {}},
        {"sample contacts, plain text", {contactsTable(sampleContacts())}, {TextForm::Plain}},
        {"odd texts compressed", {contactsTable(odd)}, {}},
        {"odd texts plain", {contactsTable(odd)}, {TextForm::Plain}},
        {"memo in place of a text", {memoTable}, {}},
        {"table lacking a field", {missing}, {}},
        {"only another table", {other}, {}},
        {"two tables", {other, contactsTable(odd)}, {}},
        {"empty table", {contactsTable({})}, {}},
        {"many pages", {contactsTable(many)}, {}},
        {"text outside the BMP",
         {contactsTable({{"1", "😀", "𝄞 Clef", "𠀀 Road", "☎ 😀"}, {"2", "a𝄞", "ß", "𪚥", ""}})},
         {}},
        {"text outside the BMP, plain", {contactsTable({{"1", "😀", "𝄞 Clef", "𠀀 Road", "☎ 😀"}})}, {TextForm::Plain}},
    };
}

}  // namespace

TEST(JetWriter, IndependentReaderSeesExactlyTheRowsWritten) {
    QTemporaryDir dir;
    for (const WriterCase& c : writerCases()) {
        SCOPED_TRACE(c.name);
        // The same name serves every case; saveFile truncates what the last one left.
        const auto file = std::filesystem::path(dir.path().toStdString()) / "fixture.mdb";
        saveFile(file, writeJet4(c.tables, c.options));
        for (const Table& t : c.tables) EXPECT_EQ(mdbExport(file, t.name), expectedCsv(t)) << t.name;
    }
}

TEST(JetWriter, LayoutNamesTheDataPagesOfEachTable) {
    Layout layout;
    const auto bytes = writeJet4({contactsTable(sampleContacts())}, {}, &layout);
    ASSERT_EQ(layout.dataPages.size(), 1u);
    ASSERT_FALSE(layout.dataPages[0].empty());
    // A page's number times the page size is its place in the file.
    const std::size_t at = layout.dataPages[0][0] * kPageSize;
    EXPECT_EQ(bytes[at], 0x01);                           // a data page
    // Compares only the low byte of the owner, which is enough here: the first table's definition
    // is on page 4.
    EXPECT_EQ(bytes[at + 4], layout.definitionPages[0]);  // owned by the table
    EXPECT_EQ(bytes.size() % kPageSize, 0u);
}
