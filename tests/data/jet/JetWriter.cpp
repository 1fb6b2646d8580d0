/*
 * Builds a Jet 4 database in memory as a list of 4096-byte pages and joins them into one byte
 * vector, which saveFile can put on disk. Writer turns a table into rows, places them on data
 * pages and then writes the table's definition, while FileBuilder owns the pages and knows how
 * rows sit on them. A page's number is its position in the list, so the order of allocate() calls
 * decides where things lie: header on 0, page maps on 1, catalogue on 2 and 3, table definitions
 * from 4, then data and long values as they come.
 */
#include "JetWriter.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace jetfixture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Page = std::array<std::uint8_t, kPageSize>;

constexpr int kRowTable = 14;                                  // data page: row offsets start here
constexpr std::size_t kInlineMemo = 1000;                      // longer values go to pages of their own
// 4076 bytes: a page less its 14-byte head, one 2-byte row offset and the 4-byte pointer. A value
// stored without that pointer may take 4080.
constexpr std::size_t kChunk = kPageSize - kRowTable - 2 - 4;  // chained long value piece

// Low byte first whatever the host's byte order; bits above the sixteenth are dropped.
void put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}
void append16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append32(Bytes& b, std::uint32_t v) {
    append16(b, v & 0xFFFF);
    append16(b, v >> 16);
}

// The header page hides 128 bytes from 0x18 under RC4 with a fixed key.
void rc4(std::uint8_t* data, std::size_t length) {
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    // The key stream is XORed in, so the same call both hides and restores the bytes.
    for (std::size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

// UCS-2, either plain or in the compressed form: FF FE, then runs of
// one-byte characters and of two-byte ones, each switch marked by a 00 byte.
// A two-byte character with a zero low byte would read as a switch, so such
// texts (and empty ones) stay plain.
Bytes encodeText(const std::string& utf8, TextForm form) {
    // The loops below see UTF-16 units, so a character outside the BMP counts as two: U+1F600 is
    // D83D DE00, whose second unit keeps the whole text plain, while U+1D11E (D834 DD1E) can be
    // compressed.
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    bool compress = form == TextForm::Compressed && !text.isEmpty();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0 || (u > 0xFF && (u & 0xFF) == 0)) compress = false;
    }
    Bytes out;
    if (!compress) {
        for (const QChar c : text) append16(out, c.unicode());
        return out;
    }
    out = {0xFF, 0xFE};
    // One-byte mode is the starting state, so a text that opens with a wide character begins with
    // a switch: 0141 0075 becomes FF FE 00 41 01 00 75. That is longer than the four plain bytes;
    // the two lengths are not compared.
    bool oneByte = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool fits = u <= 0xFF;
        if (fits != oneByte) {
            out.push_back(0);
            oneByte = fits;
        }
        if (oneByte)
            out.push_back(static_cast<std::uint8_t>(u));
        else
            append16(out, u);
    }
    return out;
}

// Column names in a definition stay plain whatever Options asks for. Table names in the catalogue
// are cells and follow the option.
Bytes encodeName(const std::string& utf8) { return encodeText(utf8, TextForm::Plain); }

// row() and definition() both split the columns by this test, so a new type must be sorted here
// for the stored offsets to match the rows.
bool isFixed(ColumnType t) { return t == ColumnType::Long || t == ColumnType::Short; }
std::uint8_t typeCode(ColumnType t) {
    switch (t) {
    case ColumnType::Long: return 0x04;
    case ColumnType::Short: return 0x03;
    case ColumnType::Text: return 0x0A;
    case ColumnType::Memo: return 0x0C;
    case ColumnType::LongBinary: return 0x0B;
    }
    return 0;
}
// Meaningful only where isFixed() holds; other types would get 2 as well.
std::uint16_t fixedSize(ColumnType t) { return t == ColumnType::Long ? 4 : 2; }

class FileBuilder {
public:
    // The page must start zeroed: addRow reads the row count at byte 12, which nothing sets
    // beforehand.
    std::uint32_t allocate() {
        pages_.emplace_back();
        pages_.back().fill(0);
        return static_cast<std::uint32_t>(pages_.size() - 1);
    }
    // The pointer is good only until the next allocate(), which may move the pages. Keep the
    // number and ask again.
    std::uint8_t* page(std::uint32_t n) { return pages_[n].data(); }

    void startDataPage(std::uint32_t n, std::uint32_t owner) {
        std::uint8_t* p = page(n);
        p[0] = 0x01;
        p[1] = 0x01;
        put32(p + 4, owner);
        // Free bytes, 4082 on an empty page; addRow updates them with each row.
        put16(p + 2, kPageSize - kRowTable);
    }
    void startLongValuePage(std::uint32_t n) {
        startDataPage(n, 0);
        // Has to follow startDataPage, because the mark replaces the owner number written there.
        std::memcpy(page(n) + 4, "LVAL", 4);
    }
    // Rows fill the page from its end; the offsets table grows from byte 14.
    std::optional<int> addRow(std::uint32_t n, const Bytes& row) {
        std::uint8_t* p = page(n);
        const int rows = p[12] | (p[13] << 8);
        // The row added last lies lowest, so its offset is where the next one must end; on an
        // empty page that is 4096.
        const int top = rows ? ((p[kRowTable + 2 * (rows - 1)] | (p[kRowTable + 2 * (rows - 1) + 1] << 8)) & 0x1FFF)
                             : static_cast<int>(kPageSize);
        const int start = top - static_cast<int>(row.size());
        // Counts the new row's own offset too. A first row of 42 bytes starts at 4054, the table
        // ends at 16 and 4038 bytes stay free. An oversized row gives a negative start, which is
        // refused as well, before anything on the page has changed.
        const int tableEnd = kRowTable + 2 * (rows + 1);
        if (start < tableEnd) return std::nullopt;
        std::memcpy(p + start, row.data(), row.size());
        put16(p + kRowTable + 2 * rows, static_cast<std::uint32_t>(start));
        put16(p + 12, static_cast<std::uint32_t>(rows + 1));
        put16(p + 2, static_cast<std::uint32_t>(start - tableEnd));
        return rows;
    }
    Bytes bytes() const {
        Bytes out;
        out.reserve(pages_.size() * kPageSize);
        for (const auto& p : pages_) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

private:
    std::vector<Page> pages_;
};

// Good for one write() call: the fixed page numbers hold only while file_ is still empty.
class Writer {
public:
    explicit Writer(const Options& options) : options_(options) {}

    Bytes write(const std::vector<Table>& tables, Layout* layout) {
        header();
        const std::uint32_t maps = file_.allocate();  // page 1: every table's page maps
        file_.startDataPage(maps, 0);
        const std::uint32_t catalogDefinition = file_.allocate();  // page 2
        const std::uint32_t catalogData = file_.allocate();        // page 3
        file_.startDataPage(catalogData, catalogDefinition);

        std::vector<std::uint32_t> definitions;
        // Numbered before any row is written, because data pages name their owner and the
        // catalogue stores these numbers as Ids. Two tables get 4 and 5.
        for (std::size_t i = 0; i < tables.size(); ++i) definitions.push_back(file_.allocate());

        Table catalog{"MSysObjects",
                      {{"Id", ColumnType::Long},
                       {"ParentId", ColumnType::Long},
                       {"Name", ColumnType::Text},
                       {"Type", ColumnType::Short},
                       {"Flags", ColumnType::Long},
                       {"LvProp", ColumnType::LongBinary}},
                      {}};
        // The catalogue lists itself first. Its flags travel as the decimal text -2147483646,
        // which row() casts back to 0x80000002.
        catalog.rows.push_back({std::to_string(catalogDefinition), "0", "MSysObjects", "1",
                                std::to_string(static_cast<std::int32_t>(0x80000002u)), std::nullopt});
        for (std::size_t i = 0; i < tables.size(); ++i)
            catalog.rows.push_back({std::to_string(definitions[i]), "0", tables[i].name, "1", "0", std::nullopt});

        // Empties a reused Layout. The catalogue's own pages are not reported.
        if (layout) *layout = {};
        for (std::size_t i = 0; i < tables.size(); ++i) {
            std::vector<std::uint32_t> pages = fill(tables[i], definitions[i], std::nullopt);
            definition(tables[i], definitions[i], pages, maps, false);
            if (layout) {
                layout->definitionPages.push_back(definitions[i]);
                layout->dataPages.push_back(pages);
            }
        }
        // Starts on the reserved page 3; catalogue rows that do not fit there go to new pages at
        // the end of the file.
        const std::vector<std::uint32_t> catalogPages = fill(catalog, catalogDefinition, catalogData);
        definition(catalog, catalogDefinition, catalogPages, maps, true);
        return file_.bytes();
    }

private:
    void header() {
        std::uint8_t* p = file_.page(file_.allocate());
        p[1] = 0x01;
        std::memcpy(p + 4, "Standard Jet DB", 15);
        p[0x14] = 0x01;          // Jet 4
        put16(p + 0x3C, 1252);   // code page
        put16(p + 0x6E, 0x409);  // sort order: general
        // Must come last: the code page at 0x3C and the sort order at 0x6E lie in the hidden
        // range, 0x18 to 0x97.
        rc4(p + 0x18, 128);
    }

    // Returns what the row itself holds: a 12-byte head, followed by the data only in the inline
    // form. The top two bits of the length tell the three forms apart. An empty value still gets a
    // head.
    Bytes longValue(const Bytes& data) {
        Bytes out;
        const auto length = static_cast<std::uint32_t>(data.size());
        if (data.size() <= kInlineMemo) {
            append32(out, length | 0x80000000u);
            append32(out, 0);
            append32(out, 0);
            out.insert(out.end(), data.begin(), data.end());
            return out;
        }
        if (data.size() <= kChunk + 4) {
            const std::uint32_t page = file_.allocate();
            file_.startLongValuePage(page);
            file_.addRow(page, data);
            append32(out, length | 0x40000000u);
            // Page number in the upper three bytes, row number in the lowest; the value is row 0
            // of its page, so page 6 gives 0x600.
            append32(out, page << 8);
            append32(out, 0);
            return out;
        }
        // A chain: each piece leads with the pointer to the next one.
        std::vector<std::uint32_t> pages;
        // All pages are taken first so that each piece can name the next. 10000 bytes make pieces
        // of 4076, 4076 and 1848, the last with pointer 0.
        for (std::size_t at = 0; at < data.size(); at += kChunk) pages.push_back(file_.allocate());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            Bytes piece;
            append32(piece, i + 1 < pages.size() ? pages[i + 1] << 8 : 0);
            const std::size_t from = i * kChunk;
            const std::size_t to = std::min(data.size(), from + kChunk);
            piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                         data.begin() + static_cast<std::ptrdiff_t>(to));
            file_.startLongValuePage(pages[i]);
            file_.addRow(pages[i], piece);
        }
        append32(out, length);
        append32(out, pages.front() << 8);
        append32(out, 0);
        return out;
    }

    // Fixed columns at their offsets, then the variable ones, their end
    // offsets in reverse, their count and the null mask (1: not null).
    Bytes row(const Table& table, const Row& cells) {
        const auto& columns = table.columns;
        if (cells.size() != columns.size())
            throw std::invalid_argument("row of table " + table.name + " has the wrong cell count");
        Bytes out;
        append16(out, static_cast<std::uint32_t>(columns.size()));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!isFixed(columns[i].type)) continue;
            // A Null still takes its bytes, as 0, so later fixed columns stay at the offsets
            // definition() records. Text that is no number makes std::stoll throw.
            const std::int64_t value = cells[i] ? std::stoll(*cells[i]) : 0;
            if (columns[i].type == ColumnType::Long)
                append32(out, static_cast<std::uint32_t>(value));
            else
                append16(out, static_cast<std::uint32_t>(value));
        }
        std::vector<std::uint32_t> starts;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (isFixed(columns[i].type)) continue;
            starts.push_back(static_cast<std::uint32_t>(out.size()));
            // A Null has a start but no bytes, so the next column starts at the same place. An
            // empty Text looks alike; only the mask differs.
            if (!cells[i]) continue;
            Bytes data = columns[i].type == ColumnType::LongBinary ? Bytes(cells[i]->begin(), cells[i]->end())
                                                                   : encodeText(*cells[i], options_.text);
            if (columns[i].type != ColumnType::Text) data = longValue(data);
            out.insert(out.end(), data.begin(), data.end());
        }
        if (!starts.empty()) {
            // For 1, Ann, Lee, 1 Road, 555 in compressed form the texts start at 6, 11, 16 and 24
            // and end at 29, so this writes 29, 24, 16, 11, 6 and the count 4. With the mask 1F
            // the row has 42 bytes.
            append16(out, static_cast<std::uint32_t>(out.size()));
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) append16(out, *it);
            append16(out, static_cast<std::uint32_t>(starts.size()));
        }
        Bytes mask((columns.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (cells[i]) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        out.insert(out.end(), mask.begin(), mask.end());
        // The limit, 4080, is what an empty page can take, so fill() can rely on its second addRow
        // call.
        if (out.size() > kPageSize - kRowTable - 2)
            throw std::invalid_argument("a row of " + table.name + " is bigger than a page");
        return out;
    }

    std::vector<std::uint32_t> fill(const Table& table, std::uint32_t definitionPage,
                                    std::optional<std::uint32_t> first) {
        std::vector<std::uint32_t> pages;
        if (first) pages.push_back(*first);
        for (const Row& cells : table.rows) {
            const Bytes bytes = row(table, cells);
            // Only the last page is tried, so rows keep their order and gaps on earlier pages
            // stay. row() may already have allocated long-value pages, so a table's data pages
            // need not be neighbours. A table without rows gets no page unless one was passed in.
            if (pages.empty() || !file_.addRow(pages.back(), bytes)) {
                pages.push_back(file_.allocate());
                file_.startDataPage(pages.back(), definitionPage);
                file_.addRow(pages.back(), bytes);
            }
        }
        return pages;
    }

    // Type 0 map: 00, the first page, then one bit per page from there.
    static Bytes pageMap(const std::vector<std::uint32_t>& pages, bool set) {
        Bytes out{0};
        const std::uint32_t first = pages.empty() ? 0 : *std::min_element(pages.begin(), pages.end());
        const std::uint32_t last = pages.empty() ? 0 : *std::max_element(pages.begin(), pages.end());
        append32(out, first);
        // 64 bytes cover 512 pages and a wider span makes the map longer: pages 5 to 605 need 600
        // / 8 + 1 = 76. Pages 5, 6 and 9 set bits 0, 1 and 4, so the first byte is 0x13.
        Bytes bits(std::max<std::size_t>(64, (last - first) / 8 + 1), 0);
        if (set)
            for (std::uint32_t p : pages) bits[(p - first) / 8] |= static_cast<std::uint8_t>(1u << ((p - first) % 8));
        out.insert(out.end(), bits.begin(), bits.end());
        return out;
    }

    void definition(const Table& table, std::uint32_t n, const std::vector<std::uint32_t>& pages, std::uint32_t maps,
                    bool system) {
        // Two maps per table, all on one page. At 69 bytes or more each, plus a 2-byte offset, 57
        // fit at most, enough for 28 tables with the catalogue counted.
        const auto used = file_.addRow(maps, pageMap(pages, true));
        const auto free = file_.addRow(maps, pageMap(pages, false));
        if (!used || !free) throw std::invalid_argument("page maps do not fit on their page");

        Bytes d(63, 0);
        d[0] = 0x02;
        d[1] = 0x01;
        // Highest value in a leading Long column; the header gets one more, so a table without
        // rows stores 1.
        std::uint32_t autonumber = 0;
        if (!table.columns.empty() && table.columns[0].type == ColumnType::Long)
            for (const Row& r : table.rows)
                if (r[0]) autonumber = std::max(autonumber, static_cast<std::uint32_t>(std::stoll(*r[0])));
        const auto columnCount = static_cast<std::uint32_t>(table.columns.size());
        const auto variable = static_cast<std::uint32_t>(std::count_if(
            table.columns.begin(), table.columns.end(), [](const Column& c) { return !isFixed(c.type); }));
        put32(&d[12], 1625);
        put32(&d[16], static_cast<std::uint32_t>(table.rows.size()));
        put32(&d[20], autonumber + 1);
        d[24] = 0x01;
        d[40] = system ? 0x53 : 0x4E;
        put16(&d[41], columnCount);
        put16(&d[43], variable);
        put16(&d[45], columnCount);
        // Same form as a long-value pointer: page above, row in the low byte. The first table
        // written gets 0x100 and 0x101.
        put32(&d[55], (maps << 8) | static_cast<std::uint32_t>(*used));
        put32(&d[59], (maps << 8) | static_cast<std::uint32_t>(*free));

        // Both counters must follow the order in which row() writes. In the catalogue the fixed
        // columns Id, ParentId, Type and Flags get offsets 0, 4, 8 and 10, and Name and LvProp get
        // indexes 0 and 1.
        std::uint32_t fixedOffset = 0, variableIndex = 0;
        for (std::uint32_t i = 0; i < columnCount; ++i) {
            const Column& c = table.columns[i];
            std::uint8_t e[25] = {};
            e[0] = typeCode(c.type);
            put32(e + 1, 1625);
            put16(e + 5, i);
            put16(e + 9, i);
            const bool fixed = isFixed(c.type);
            if (!fixed) put16(e + 7, variableIndex++);
            if (c.type == ColumnType::Text || c.type == ColumnType::Memo) put16(e + 11, 0x409);
            e[15] = static_cast<std::uint8_t>((fixed ? 0x01 : 0) | 0x02 | (i == 0 && !system && fixed ? 0x04 : 0));
            e[16] = options_.text == TextForm::Compressed && !fixed ? 0x01 : 0;
            if (fixed) {
                put16(e + 21, fixedOffset);
                fixedOffset += fixedSize(c.type);
            }
            // Text capacity is in bytes, two per character: 255 gives 510. Long values state 0.
            const std::uint32_t length = fixed ? fixedSize(c.type) : c.type == ColumnType::Text ? 2u * c.maxChars : 0u;
            put16(e + 23, length);
            d.insert(d.end(), e, e + 25);
        }
        for (const Column& c : table.columns) {
            const Bytes name = encodeName(c.name);
            append16(d, static_cast<std::uint32_t>(name.size()));
            d.insert(d.end(), name.begin(), name.end());
        }
        append16(d, 0xFFFF);
        // Checked before the copy, which would otherwise run past the page. The contacts table
        // needs 63 + 5 * 25 + 72 for names + 2 = 262 bytes.
        if (d.size() > kPageSize) throw std::invalid_argument("definition of " + table.name + " is bigger than a page");
        // Leaves out the first 8 bytes: 254 for those 262.
        put32(&d[8], static_cast<std::uint32_t>(d.size() - 8));
        put16(&d[2], static_cast<std::uint32_t>(kPageSize - d.size() - 8));
        std::memcpy(file_.page(n), d.data(), d.size());
    }

    Options options_;
    FileBuilder file_;
};

}  // namespace

std::vector<std::uint8_t> writeJet4(const std::vector<Table>& tables, const Options& options, Layout* layout) {
    return Writer(options).write(tables, layout);
}

void saveFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // After a failed open this writes nothing and the stream stays failed, so the check below
    // reports that case too.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// ID has to stay first: definition() takes the counter from column 0 and sets an extra flag on it.
Table contactsTable(std::vector<Row> rows) {
    return Table{"Table1",
                 {{"ID", ColumnType::Long},
                  {"firstname", ColumnType::Text},
                  {"lastname", ColumnType::Text},
                  {"address", ColumnType::Text},
                  {"phone", ColumnType::Text}},
                 std::move(rows)};
}

}  // namespace jetfixture
