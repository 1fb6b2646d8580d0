// The data layer's Jet reader on files our writer made: what it reads, how
// it names what is missing, and how it refuses damaged files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <random>

#include "DataError.h"
#include "JetCheck.h"
#include "JetFixtures.h"
#include "JetReader.h"

using namespace jetfixture;

namespace {

// ID is not requested here, yet the reader returns it as the first field, ahead of these four.
const std::vector<std::string> kFields = {"firstname", "lastname", "address", "phone"};

// Each test gets its own folder, and write() puts every database at the same path in it, so a
// second write replaces the first. bytes_ holds the image last written by write(), which tests
// compare with the file or copy and damage.
class JetReaderTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name = "Database1.mdb") const {
        return std::filesystem::path(dir_.path().toStdString()) / name;
    }
    // When layout is given, the writer fills in the page numbers of the table definitions and
    // data, which tests use to aim damage at a known structure.
    std::filesystem::path write(const std::vector<Table>& tables, Options options = {}, Layout* layout = nullptr) {
        bytes_ = writeJet4(tables, options, layout);
        saveFile(file(), bytes_);
        return file();
    }
    // The message of a refused read, or an empty string when the read succeeds. Only
    // EDatabaseError is caught, so an exception of another type escapes and fails the test.
    std::string refusal(const std::filesystem::path& path, const std::string& table = "Table1") const {
        try {
            jet::readTable(path.string(), table, kFields);
        } catch (const EDatabaseError& e) {
            return e.what();
        }
        return "";
    }

    QTemporaryDir dir_;
    std::vector<std::uint8_t> bytes_;
};

// Rows as "ID|first|last|address|phone", Null as <null>.
std::vector<std::string> rowsOf(const jet::TableData& t) {
    std::vector<std::string> out;
    for (std::int32_t r = 0; r < t.snapshot.rowCount(); ++r) {
        std::string line;
        for (int f = 0; f < t.snapshot.fieldCount(); ++f)
            line +=
                (f ? "|" : "") + (t.snapshot.isNull(r, f) ? std::string("<null>") : std::string(t.snapshot.text(r, f)));
        out.push_back(line);
    }
    return out;
}

// Gives the same line format as the overload for read data, so written and read tables can be
// compared directly, with a Null distinct from an empty text.
std::vector<std::string> rowsOf(const Table& t) {
    std::vector<std::string> out;
    for (const Row& row : t.rows) {
        std::string line;
        for (std::size_t f = 0; f < row.size(); ++f) line += (f ? "|" : "") + row[f].value_or("<null>");
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST_F(JetReaderTest, ReadsTextsIdsAndNullsAsWritten) {
    const std::vector<Row> rows = {
        {"7", "Łukasz", "Wiśniewski", "ul. Ogrodowa 7", "+48 22"},
        {"3", "", std::nullopt, "", std::nullopt},
        {"1000000", "Ā一ĀЖ", "Quote \"q\"", "line\nbreak", "Ελένη"},
    };
    for (const TextForm form : {TextForm::Compressed, TextForm::Plain}) {
        const Table table = contactsTable(rows);
        // The lower-case "table1" is deliberate: the table name must be found whatever its case.
        const jet::TableData read = jet::readTable(write({table}, {form}).string(), "table1", kFields);
        EXPECT_EQ(rowsOf(read), rowsOf(table));
        EXPECT_EQ(read.keyField, 0);
        EXPECT_EQ(read.fieldNames, (std::vector<std::string>{"ID", "firstname", "lastname", "address", "phone"}));
        EXPECT_EQ(read.integerFields, (std::vector<bool>{true, false, false, false, false}));
    }
}

TEST_F(JetReaderTest, SampleContactsAndMemoFieldsReadInFull) {
    const Table sample = contactsTable(sampleContacts());
    EXPECT_EQ(rowsOf(jet::readTable(write({sample}).string(), "Table1", kFields)), rowsOf(sample));

    // At over 20000 bytes the text cannot fit in one 4096-byte page, so it must be put together
    // from several; the closing "ß" shows that the tail arrived too.
    Table memo = contactsTable({{"1", "A", "B", std::string(20000, 'x') + "ß", "1"}, {"2", "C", "D", "short", ""}});
    memo.columns[3].type = ColumnType::Memo;
    EXPECT_EQ(rowsOf(jet::readTable(write({memo}).string(), "Table1", kFields)), rowsOf(memo));
}

TEST_F(JetReaderTest, MissingTableOrFieldIsNamed) {
    Table other = contactsTable({{"1", "A", "B", "C", "D"}});
    other.name = "Kontakte";
    const auto path = write({other});
    EXPECT_EQ(refusal(path), "Table 'Table1' not found in '" + path.string() + "'");
    // The same file reads under its real table name, so the refusal above came from the name and
    // not from the file.
    EXPECT_EQ(rowsOf(jet::readTable(path.string(), "Kontakte", kFields)).size(), 1u);

    Table lacking = contactsTable({{"1", "A", "B", "C", "D"}});
    lacking.columns.erase(lacking.columns.begin() + 3);
    // The cell at index 3 has to go with its column, or the later cells would no longer line up
    // with their columns.
    for (Row& r : lacking.rows) r.erase(r.begin() + 3);
    const auto path2 = write({lacking});
    EXPECT_EQ(refusal(path2), "Field 'address' not found in table 'Table1' of '" + path2.string() + "'");
}

TEST_F(JetReaderTest, NothingIsWrittenToTheFile) {
    const auto path = write({contactsTable(sampleContacts())});
    // Bytes alone would not reveal a write that put back the same content; the modification time
    // does.
    const auto before = std::filesystem::last_write_time(path);
    jet::readTable(path.string(), "Table1", kFields);
    EXPECT_EQ(fileBytes(path), bytes_);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(JetReaderTest, HeaderBytesDecideTheKind) {
    const auto path = write({contactsTable({})});
    EXPECT_TRUE(jet::isJetFile(path.string()));
    // A Jet header has this phrase from byte 4 on, after four binary bytes. Here it starts at byte
    // 0, so the name's .mdb ending and the words alone must not be enough.
    std::ofstream(file("text.mdb")) << "Standard Jet DB but not at the start of the file";
    EXPECT_FALSE(jet::isJetFile(file("text.mdb").string()));
    EXPECT_FALSE(jet::isJetFile(file("absent.mdb").string()));
}

// Each damage is refused with a message naming the file; none crashes.
TEST_F(JetReaderTest, DamagedFilesAreRefusedClearly) {
    Table memo = contactsTable(sampleContacts());
    memo.columns[3].type = ColumnType::Memo;
    memo.rows[0][3] = std::string(9000, 'm');  // a chained long value
    Layout layout;
    write({memo}, {}, &layout);
    // Each damage below starts from a copy of this intact image, so the damages never add up.
    const std::vector<std::uint8_t> good = bytes_;
    const std::size_t data = layout.dataPages[0][0] * kPageSize;
    const std::size_t definition = layout.definitionPages[0] * kPageSize;
    // Stores a 16-bit value low byte first, as Jet does: 0x1FFF becomes FF 1F.
    auto at16 = [&](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    struct Damage {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
        const char* says;
    };
    // In a data page, bytes 12 and 13 hold the row count, and the 16-bit row offsets start at byte
    // 14. An offset of 0x1FFF is 8191, beyond a 4096-byte page. The extra 100 bytes in the first
    // cut make the file end inside a page, while the next two cuts keep whole pages, so they test
    // different checks.
    const std::vector<Damage> damages = {
        {"cut in half", [&](auto& b) { b.resize(b.size() / 2 + 100); }, "cut short"},
        {"cut at a page", [&](auto& b) { b.resize(data); }, "past the end"},
        {"header only", [&](auto& b) { b.resize(kPageSize); }, "cut short"},
        {"row offset past the page", [&](auto& b) { at16(b, data + 14, 0x1FFF); }, "outside"},
        {"row count huge", [&](auto& b) { at16(b, data + 12, 0xFFFF); }, "damaged"},
        {"text offsets crossed", [&](auto& b) { at16(b, data + kPageSize - 1 - 1 - 2 - 2 - 2, 0xFFF); }, "damaged"},
        {"columns counted wrong", [&](auto& b) { at16(b, definition + 45, 0); }, "impossible"},
        {"definition loops", [&](auto& b) { b[definition + 4] = static_cast<std::uint8_t>(layout.definitionPages[0]); },
         "loops"},
        {"page map past the end", [&](auto& b) { b[definition + 58] = 0x7F; }, "past the end"},
        {"catalogue page wiped", [&](auto& b) { std::fill(b.begin() + 2 * kPageSize, b.begin() + 3 * kPageSize, 0); },
         "damaged"},
        {"long value chain loops",
         [&](auto& b) {
             for (std::uint32_t p = 0; p < b.size() / kPageSize; ++p)
                 if (std::equal(b.begin() + p * kPageSize + 4, b.begin() + p * kPageSize + 8, "LVAL")) {
                     // The page's first row offset, taken from bytes 14 and 15, leads to a piece
                     // of the long value. A piece begins with a pointer to the next one: a row
                     // number, then the page number, low byte first. Writing row 0 and page p
                     // makes the piece its own successor, so a reader that only followed pointers
                     // would never finish.
                     const std::size_t row = p * kPageSize + (b[p * kPageSize + 14] | (b[p * kPageSize + 15] << 8));
                     b[row] = 0;
                     b[row + 1] = static_cast<std::uint8_t>(p);
                     b[row + 2] = static_cast<std::uint8_t>(p >> 8);
                     break;
                 }
         },
         "loops"},
        {"catalogue names page 0 for the table",
         [&](auto& b) {
             // Byte 16 holds the offset of the second row on page 3, a catalogue row. Its first
             // two bytes are the column count; the four after them are the number that leads to
             // the table's definition page, and zeroing them names page 0.
             const std::size_t row = 3 * kPageSize + (b[3 * kPageSize + 16] | (b[3 * kPageSize + 17] << 8));
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(row) + 2,
                       b.begin() + static_cast<std::ptrdiff_t>(row) + 6, 0);
         },
         "definition page is missing"},
        {"encrypted", [&](auto& b) { b[0x3E] ^= 0x55; }, "encrypted"},
        {"unknown version", [&](auto& b) { b[0x14] = 9; }, "cannot read"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<std::uint8_t> bad = good;
        d.apply(bad);
        saveFile(file(), bad);
        const std::string message = refusal(file());
        // A damage that went unnoticed gives an empty message, which fails both this check and the
        // next.
        EXPECT_NE(message.find(file().string()), std::string::npos) << message;
        EXPECT_NE(message.find(d.says), std::string::npos) << message;
    }
}

// Random bytes over each page in turn: read or refused, never a crash.
TEST_F(JetReaderTest, ScrambledPagesNeverCrash) {
    Table memo = contactsTable(sampleContacts());
    memo.columns[3].type = ColumnType::Memo;
    // A chained long value puts LVAL pages in the file, so those are scrambled as well as the
    // catalogue, definition and data pages.
    memo.rows[0][3] = std::string(9000, 'm');
    write({memo});
    const std::vector<std::uint8_t> good = bytes_;
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(14);
    int refused = 0;
    for (std::size_t page = 0; page < good.size() / kPageSize; ++page) {
        for (int round = 0; round < 10; ++round) {
            std::vector<std::uint8_t> bad = good;
            for (int n = 0; n < 8; ++n)
                bad[page * kPageSize + random() % kPageSize] = static_cast<std::uint8_t>(random());
            saveFile(file(), bad);
            // Either outcome is accepted, since the changed bytes may fall in unused space or
            // inside a text. What matters is that the call returns or throws EDatabaseError.
            refused += refusal(file()).empty() ? 0 : 1;
        }
    }
    // Guards the test itself: if no round were refused, the scrambling would not be reaching
    // anything the reader checks.
    EXPECT_GT(refused, 0);
}

// A file bigger than any Jet file can be is refused before a page of it is
// read, header or not; a big sparse file within the bounds is read only
// where its table lies.
TEST_F(JetReaderTest, FilesBeyondJetsSizeAreRefusedAndSparseOnesReadWhereNeeded) {
    const Table sample = contactsTable(sampleContacts());
    const auto path = write({sample});
    // Growing the file leaves its header and pages intact, so size is the only thing wrong with
    // it.
    std::filesystem::resize_file(path, 20ull << 30);  // sparse: no disk used
    const std::string message = refusal(path);
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("20.0 GB, bigger than a Jet database can be"), std::string::npos) << message;

    // Shrinking cuts off only part of the empty tail. 1 GB is 262144 pages of 4096 bytes, and the
    // table's own pages at the front are unchanged.
    std::filesystem::resize_file(path, 1ull << 30);  // a whole number of empty pages
    EXPECT_EQ(rowsOf(jet::readTable(path.string(), "Table1", kFields)), rowsOf(sample));
}

// Characters outside the Basic Multilingual Plane are stored as UTF-16
// surrogate pairs; they read as the characters written, in texts and in
// long values, compressed or not.
TEST_F(JetReaderTest, TextOutsideTheBmpReadsAsWritten) {
    const std::string clef = "𝄞", smile = "😀", cjk = "𠀀𪚥";  // U+1D11E, U+1F600, CJK extension B
    // In plain form the 1200 letters take 2400 bytes and fit one page, while 9000 letters exceed a
    // page even at one byte each. Surrogate pairs are thus tried in short texts, in a single-page
    // value and in a chain.
    Table table = contactsTable({
        {"1", smile, "Ωmega " + clef, "Straße " + cjk + " 5", "☎ " + smile + smile},
        {"2", "plain", std::nullopt, std::string(1200, 'm') + clef, ""},  // a long value on a page of its own
        {"3", cjk, "x", std::string(9000, 'n') + smile + "ß", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},  // a chain; a flag
    });
    table.columns[3].type = ColumnType::Memo;
    // Both forms are needed because the text is stored differently in each, so a pair could
    // survive one and be broken in the other.
    for (const TextForm form : {TextForm::Compressed, TextForm::Plain}) {
        SCOPED_TRACE(form == TextForm::Plain ? "plain" : "compressed");
        write({table}, {form});
        EXPECT_EQ(rowsOf(jet::readTable(file().string(), "Table1", kFields)), rowsOf(table));
    }
}
