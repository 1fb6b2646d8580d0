#include "JetCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include "DataError.h"

namespace jet {
namespace {

constexpr std::uint8_t kMagic[4] = {0x00, 0x01, 0x00, 0x00};
constexpr std::size_t kVersionAt = 0x14;
constexpr int kDataPage = 0x01;
constexpr int kDefinitionPage = 0x02;
constexpr int kMapPage = 0x05;
constexpr std::uint32_t kCataloguePage = 2;
// No Jet or ACE file can grow past 2 GB; anything bigger is damaged, and
// reading it would only keep the user waiting.
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 31;

// Column types: the catalogue's columns must have these, since libmdb
// reads them into fixed buffers.
constexpr int kByte = 0x02, kShort = 0x03, kLong = 0x04, kText = 0x0A, kLongBinary = 0x0B, kMemo = 0x0C, kBool = 0x01;

// Where things lie in a table definition and on a data page, per format.
struct Offsets {
    int rowCount, variableColumns, columnCount, realIndexCount, usageMap, columnsStart, realIndexSize, columnSize;
    int columnNumber, variableIndex, flags, fixedOffset, length, countSize;
};
constexpr Offsets kJet4{12, 43, 45, 51, 55, 63, 12, 25, 5, 7, 15, 21, 23, 2};
constexpr Offsets kJet3{8, 23, 25, 31, 35, 43, 8, 18, 1, 3, 13, 14, 16, 1};

// The header's RC4 layer, to read the database key beneath it.
void rc4(std::uint8_t* data, std::size_t length) {
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (std::size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

// Calls unit(u) for each UTF-16 unit of a stored Jet 4 text: plain UCS-2,
// or FF FE and then runs of one-byte and two-byte units, each switch marked
// by a 00 byte.
template <typename Unit>
void forEachUnit(const std::uint8_t* p, std::size_t size, Unit unit) {
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bool oneByte = true;
        for (std::size_t i = 2; i < size;) {
            if (p[i] == 0) {
                oneByte = !oneByte;
                ++i;
            } else if (oneByte) {
                unit(static_cast<std::uint32_t>(p[i++]));
            } else if (i + 1 < size) {
                unit(static_cast<std::uint32_t>(p[i] | (p[i + 1] << 8)));
                i += 2;
            } else {
                break;
            }
        }
        return;
    }
    for (std::size_t i = 0; i + 1 < size; i += 2) unit(static_cast<std::uint32_t>(p[i] | (p[i + 1] << 8)));
}

bool isSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// UTF-8 bytes a stored Jet 4 text becomes at most.
std::size_t utf8Length(const std::uint8_t* p, std::size_t size) {
    std::size_t out = 0;
    forEachUnit(p, size, [&](std::uint32_t u) { out += u < 0x80 ? 1 : u < 0x800 ? 2 : 3; });
    return out;
}

bool holdsSurrogate(const std::uint8_t* p, std::size_t size) {
    bool found = false;
    forEachUnit(p, size, [&](std::uint32_t u) { found = found || isSurrogate(u); });
    return found;
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A stored Jet 4 text as UTF-8, surrogate pairs joined into one character;
// a half without its partner becomes U+FFFD.
std::string decodeText(const std::uint8_t* p, std::size_t size) {
    std::string out;
    std::uint32_t high = 0;
    forEachUnit(p, size, [&](std::uint32_t u) {
        if (high && u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
            high = 0;
            return;
        }
        if (high) appendUtf8(out, 0xFFFD);
        high = u >= 0xD800 && u <= 0xDBFF ? u : 0;
        if (!high) appendUtf8(out, isSurrogate(u) ? 0xFFFD : u);
    });
    if (high) appendUtf8(out, 0xFFFD);
    return out;
}

// A column name as ASCII, other characters as '?': enough to find the
// catalogue's columns by name.
std::string asciiName(const std::uint8_t* p, std::size_t size, bool oneByte) {
    std::string out;
    if (oneByte) {
        for (std::size_t i = 0; i < size; ++i) out.push_back(p[i] < 0x80 ? static_cast<char>(p[i]) : '?');
        return out;
    }
    std::size_t i = 0;
    bool compressed = size >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    if (compressed) i = 2;
    while (i < size) {
        if (compressed && p[i] == 0) {
            compressed = false;
            ++i;
            continue;
        }
        const std::uint32_t u = compressed ? p[i] : (i + 1 < size ? p[i] | (p[i + 1] << 8) : 0xFFFF);
        out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
        i += compressed ? 1 : 2;
    }
    return out;
}

}  // namespace

struct FileCheck::Definition {
    std::vector<Column> columns;  // sorted by number
    int variableCount = 0;
    std::uint32_t usageMap = 0;
};

bool hasJetHeader(const std::uint8_t* bytes, std::size_t size) {
    if (size < 0x20 || std::memcmp(bytes, kMagic, 4) != 0) return false;
    return std::memcmp(bytes + 4, "Standard Jet DB", 15) == 0 || std::memcmp(bytes + 4, "Standard ACE DB", 15) == 0;
}

bool isJetFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[0x20] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return in.gcount() == static_cast<std::streamsize>(sizeof head) && hasJetHeader(head, sizeof head);
}

FileCheck::FileCheck(const std::string& path) : path_(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        throw EDatabaseError("Cannot read the database file '" + path + "'.");
    }
    std::uint8_t head[0x20] = {};
    const bool headRead = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    if (!headRead || !hasJetHeader(head, sizeof head) || static_cast<std::uint64_t>(st.st_size) > kMostBytes) {
        ::close(fd);
        if (!headRead || !hasJetHeader(head, sizeof head))
            throw EDatabaseError("The file '" + path_ + "' is not a database.");
        char size[32];
        std::snprintf(size, sizeof size, "%.1f GB", static_cast<double>(st.st_size) / static_cast<double>(1u << 30));
        damaged(std::string("it is ") + size + ", bigger than a Jet database can be");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // Read, not mapped: a mapping ends the program with SIGBUS when another
    // program shortens the file while it is checked.
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[size_]);
    std::size_t done = 0;
    while (done < size_) {
        const ssize_t n = ::pread(fd, bytes.get() + done, size_ - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done < size_) throw EDatabaseError("Cannot read the database file '" + path + "'.");
    bytes_ = std::shared_ptr<const std::uint8_t>(bytes, bytes.get());
    checkHeader();
    checkTable(kCataloguePage);
}

void FileCheck::damaged(const std::string& what) const {
    throw EDatabaseError("The database file '" + path_ + "' is damaged (" + what + ").");
}

const std::uint8_t* FileCheck::page(std::uint32_t n) const {
    if (!pageExists(n)) damaged("a page number points past the end of the file");
    return bytes_.get() + static_cast<std::size_t>(n) * static_cast<std::size_t>(pageSize_);
}

void FileCheck::checkHeader() {
    const std::uint8_t* bytes = bytes_.get();
    const int version = bytes[kVersionAt];
    // 0: Jet 3; 1: Jet 4; 2 to 5: the later formats libmdb reads the same way.
    if (version > 5) throw EDatabaseError("The database file '" + path_ + "' has a format this program cannot read.");
    jet3_ = version == 0;
    pageSize_ = jet3_ ? 2048 : 4096;
    if (size_ % static_cast<std::size_t>(pageSize_) != 0) damaged("the file is cut short");
    pageCount_ = static_cast<std::uint32_t>(size_ / static_cast<std::size_t>(pageSize_));
    if (pageCount_ < 3) damaged("the file is cut short");
    std::uint8_t head[128];
    std::memcpy(head, bytes + 0x18, sizeof head);
    rc4(head, jet3_ ? 126 : 128);
    if (u32(head, 0x3E - 0x18) != 0)
        throw EDatabaseError("The database file '" + path_ + "' is encrypted; this program cannot read it.");
}

FileCheck::RowSpan FileCheck::rowSpan(const std::uint8_t* p, int row) const {
    const Offsets& o = jet3_ ? kJet3 : kJet4;
    const int rows = static_cast<int>(u16(p, o.rowCount));
    if (row >= rows || o.rowCount + 2 + 2 * rows > pageSize_) damaged("a row number is out of range");
    const std::uint32_t raw = u16(p, o.rowCount + 2 + 2 * row);
    const int start = static_cast<int>(raw & 0x1FFF);
    const int next = row == 0 ? pageSize_ : static_cast<int>(u16(p, o.rowCount + 2 * row) & 0x1FFF);
    RowSpan span{start, next - start, (raw & 0x8000) != 0, (raw & 0x4000) != 0};
    if (span.deleted) return span;
    if (start < o.rowCount + 2 + 2 * rows || next > pageSize_ || span.size <= 0) damaged("a row lies outside its page");
    return span;
}

FileCheck::RowSpan FileCheck::pointedRow(std::uint32_t pointer, const std::uint8_t** onPage) const {
    const std::uint8_t* p = page(pointer >> 8);
    if (p[0] != kDataPage) damaged("a row pointer leads to a page that holds no rows");
    const RowSpan span = rowSpan(p, static_cast<int>(pointer & 0xFF));
    if (span.deleted) damaged("a row pointer leads to a deleted row");
    *onPage = p;
    return span;
}

FileCheck::Definition FileCheck::definition(std::uint32_t n) const {
    const Offsets& o = jet3_ ? kJet3 : kJet4;
    // A definition may go on over further pages, each continuing after its
    // 8-byte head; gather it in one buffer as libmdb reads it.
    std::vector<std::uint8_t> d;
    std::set<std::uint32_t> seen;
    if (n == 0) damaged("a table definition page is missing");
    for (std::uint32_t at = n; at != 0;) {
        if (!seen.insert(at).second) damaged("a table definition loops");
        const std::uint8_t* p = page(at);
        if (p[0] != kDefinitionPage) damaged("a table definition page is missing");
        d.insert(d.end(), p + (d.empty() ? 0 : 8), p + pageSize_);
        at = u32(p, 4);
    }
    Definition def;
    const int columns = static_cast<int>(u16(d.data(), o.columnCount));
    def.variableCount = static_cast<int>(u16(d.data(), o.variableColumns));
    const std::uint32_t realIndexes = u32(d.data(), o.realIndexCount);
    def.usageMap = u32(d.data(), o.usageMap);
    if (columns == 0 || columns > 255 || realIndexes > 1000) damaged("a table definition has impossible counts");
    std::size_t at = static_cast<std::size_t>(o.columnsStart) + realIndexes * static_cast<std::size_t>(o.realIndexSize);
    if (at + static_cast<std::size_t>(columns * o.columnSize) > d.size()) damaged("a table definition is cut short");
    for (int i = 0; i < columns; ++i, at += static_cast<std::size_t>(o.columnSize)) {
        const std::uint8_t* c = d.data() + at;
        Column col;
        col.type = c[0];
        col.number = c[o.columnNumber];
        col.variableIndex = static_cast<int>(u16(c, o.variableIndex));
        col.fixed = (c[o.flags] & 0x01) != 0;
        col.fixedOffset = static_cast<int>(u16(c, o.fixedOffset));
        col.size = col.type == kBool ? 0 : static_cast<int>(u16(c, o.length));
        def.columns.push_back(col);
    }
    for (int i = 0; i < columns; ++i) {  // names: libmdb copies at most its buffer's size
        if (at + 2 > d.size()) damaged("a table definition is cut short");
        const std::size_t length = jet3_ ? d[at] : u16(d.data(), static_cast<int>(at));
        at += jet3_ ? 1 : 2;
        if (at + length > d.size()) damaged("a table definition is cut short");
        def.columns[static_cast<std::size_t>(i)].name = asciiName(d.data() + at, length, jet3_);
        at += length;
    }
    std::sort(def.columns.begin(), def.columns.end(),
              [](const Column& a, const Column& b) { return a.number < b.number; });
    for (std::size_t i = 1; i < def.columns.size(); ++i)
        if (def.columns[i].number == def.columns[i - 1].number) damaged("two columns share a number");
    return def;
}

std::vector<std::uint32_t> FileCheck::mapPages(std::uint32_t usageMap) const {
    const std::uint8_t* p = nullptr;
    const RowSpan span = pointedRow(usageMap, &p);
    const std::uint8_t* map = p + span.start;
    const auto size = static_cast<std::size_t>(span.size);
    std::vector<std::uint32_t> pages;
    if (map[0] == 0) {  // a first page, then one bit per page
        if (size < 5) damaged("a page map is cut short");
        const std::uint32_t first = u32(map, 1);
        for (std::size_t bit = 0; bit < (size - 5) * 8; ++bit)
            if (map[5 + bit / 8] & (1u << (bit % 8))) pages.push_back(first + static_cast<std::uint32_t>(bit));
    } else if (map[0] == 1) {  // pointers to map pages, each mapping its share of the file
        const std::uint32_t perPage = static_cast<std::uint32_t>(pageSize_ - 4) * 8;
        for (std::size_t i = 0; i < (size - 1) / 4; ++i) {
            const std::uint32_t mapPage = u32(map, static_cast<int>(1 + 4 * i));
            if (!mapPage) continue;
            const std::uint8_t* bits = page(mapPage);
            if (bits[0] != kMapPage) damaged("a page map leads to a page that is not one");
            for (std::uint32_t bit = 0; bit < perPage; ++bit)
                if (bits[4 + bit / 8] & (1u << (bit % 8)))
                    pages.push_back(static_cast<std::uint32_t>(i) * perPage + bit);
        }
    } else {
        damaged("a page map has an unknown kind");
    }
    for (std::uint32_t n : pages)
        if (!pageExists(n)) damaged("a page map names pages past the end of the file");
    return pages;
}

void FileCheck::checkLongValue(const std::uint8_t* value, int size, std::string* text) const {
    if (size < 12) damaged("a long value is cut short");
    const std::uint32_t head = u32(value, 0);
    const std::uint32_t length = head & 0x3FFFFFFF;
    if (head & 0x80000000) {
        if (length > static_cast<std::uint32_t>(size - 12)) damaged("a long value is longer than its row");
        if (text) text->append(reinterpret_cast<const char*>(value + 12), length);
        return;
    }
    const std::uint8_t* p = nullptr;
    if (head & 0x40000000) {
        const RowSpan span = pointedRow(u32(value, 4), &p);
        if (span.size < static_cast<int>(length)) damaged("a long value is cut short");
        if (text) text->append(reinterpret_cast<const char*>(p + span.start), length);
        return;
    }
    if (head & 0xFF000000) damaged("a long value has an unknown kind");
    // A chain of pieces, each leading with the pointer to the next.
    std::set<std::uint32_t> seen;
    std::uint64_t total = 0;
    for (std::uint32_t at = u32(value, 4); at != 0;) {
        if (!seen.insert(at).second) damaged("a long value loops");
        const RowSpan span = pointedRow(at, &p);
        if (span.size < 4) damaged("a long value is cut short");
        total += static_cast<std::uint64_t>(span.size - 4);
        if (total > length) damaged("a long value is longer than it says");
        if (text)
            text->append(reinterpret_cast<const char*>(p + span.start + 4), static_cast<std::size_t>(span.size - 4));
        at = u32(p + span.start, 0);
    }
}

void FileCheck::checkRow(const Definition& d, const std::uint8_t* p, RowSpan row, int boundedText, Nulls& nulls) const {
    const Offsets& o = jet3_ ? kJet3 : kJet4;
    const std::uint8_t* r = p + row.start;
    const int size = row.size;
    const int end = size - 1;
    if (size < o.countSize + 1) damaged("a row is cut short");
    const int columns = static_cast<int>(jet3_ ? r[0] : u16(r, 0));
    const int maskSize = (columns + 7) / 8;
    if (maskSize + o.countSize + 1 > end) damaged("a row is cut short");
    const std::uint8_t* mask = r + end - maskSize + 1;

    int variables = 0;
    std::vector<int> offsets;
    if (d.variableCount > 0) {
        if (jet3_) {
            // One-byte offsets, with a table of the columns where each
            // further 256 bytes begin; read the way libmdb reads them.
            variables = r[end - maskSize];
            int jumps = (size - 1) / 256;
            const int table = end - maskSize - jumps - 1;
            if (table < 0) damaged("a row is cut short");
            if ((table - variables) / 256 < jumps) --jumps;
            if (maskSize + jumps + 1 > end || table - variables < 1) damaged("a row is cut short");
            int used = 0;
            for (int i = 0; i <= variables; ++i) {
                while (used < jumps && i == r[end - maskSize - used - 1]) ++used;
                offsets.push_back(r[table - i] + used * 256);
            }
        } else {
            variables = static_cast<int>(u16(r, end - maskSize - 1));
            if (maskSize + 3 + variables * 2 + 2 > end) damaged("a row is cut short");
            for (int i = 0; i <= variables; ++i)
                offsets.push_back(static_cast<int>(u16(r, end - maskSize - 3 - i * 2)));
        }
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] > size) damaged("a row's text lies outside it");
            if (i > 0 && offsets[i] < offsets[i - 1]) damaged("a row's texts overlap");
        }
    }
    if (variables > columns) damaged("a row has more texts than columns");
    const int fixedInRow = columns - variables;

    int fixedFound = 0;
    for (const Column& c : d.columns) {
        if (c.number / 8 >= maskSize) damaged("a row is shorter than its table");
        bool null = !(mask[c.number / 8] & (1u << (c.number % 8)));
        int start = 0, length = 0;
        if (c.fixed && fixedFound < fixedInRow) {
            start = c.fixedOffset + o.countSize;
            length = c.size;
            ++fixedFound;
        } else if (!c.fixed && c.variableIndex < variables) {
            start = offsets[static_cast<std::size_t>(c.variableIndex)];
            length = offsets[static_cast<std::size_t>(c.variableIndex) + 1] - start;
        } else {
            null = true;
        }
        if (start + length > size) damaged("a row's value lies outside it");
        const auto* value = r + start;
        const auto bytes = static_cast<std::size_t>(length);
        if (!null && c.type == kMemo && !jet3_) {
            std::string stored;
            checkLongValue(value, length, &stored);
            const auto* s = reinterpret_cast<const std::uint8_t*>(stored.data());
            if (holdsSurrogate(s, stored.size()))
                nulls.wideTexts.emplace(nulls.bits.size(), decodeText(s, stored.size()));
        } else if (!null && (c.type == kMemo || c.type == kLongBinary)) {
            checkLongValue(value, length, nullptr);
        } else if (!null && c.type == kText && !jet3_ && holdsSurrogate(value, bytes)) {
            nulls.wideTexts.emplace(nulls.bits.size(), decodeText(value, bytes));
        }
        if (!null && c.number == boundedText) {
            // libmdb copies this text into a buffer of 256 bytes.
            if ((jet3_ ? bytes * 3 : utf8Length(value, bytes)) > 255) damaged("an object name is too long");
        }
        nulls.bits.push_back(null);
    }
}

FileCheck::Walk::Walk(const FileCheck& file, std::uint32_t definitionPage)
    : file_(file),
      definitionPage_(definitionPage),
      definition_(std::make_unique<Definition>(file.definition(definitionPage))) {
    const Definition& d = *definition_;
    if (definitionPage == kCataloguePage) {
        // libmdb reads these five into buffers of fixed size; numbers must
        // be numbers and the name a text.
        const std::pair<const char*, std::vector<int>> expected[] = {{"Id", {kByte, kShort, kLong}},
                                                                     {"Name", {kText}},
                                                                     {"Type", {kByte, kShort, kLong}},
                                                                     {"Flags", {kByte, kShort, kLong}},
                                                                     {"LvProp", {kLongBinary}}};
        for (const auto& field : expected) {
            const std::string_view name = field.first;
            const std::vector<int>& types = field.second;
            const auto c =
                std::find_if(d.columns.begin(), d.columns.end(), [&](const Column& col) { return col.name == name; });
            if (c == d.columns.end() || std::find(types.begin(), types.end(), c->type) == types.end())
                file.damaged("the list of tables is not readable");
            if (name == "Name") boundedText_ = c->number;
        }
    }
    const Offsets& o = file.jet3_ ? kJet3 : kJet4;
    empty_ = file.u32(file.page(definitionPage), o.rowCount + 4) == 0;  // libmdb reads no rows then
    nulls_.columns = d.columns.size();
    for (std::uint32_t n : file.mapPages(d.usageMap)) {
        if (!pages_.empty() && n <= pages_.back()) file.damaged("a page map repeats pages");
        const std::uint8_t* p = file.page(n);
        if (p[0] == kDataPage && file.u32(p, 4) == definitionPage) pages_.push_back(n);
    }
}

FileCheck::Walk::~Walk() = default;

std::size_t FileCheck::Walk::countRows() const {
    if (empty_) return 0;
    const Offsets& o = file_.jet3_ ? kJet3 : kJet4;
    std::size_t rows = 0;
    for (std::uint32_t n : pages_) {
        const std::uint8_t* p = file_.page(n);
        const int count = static_cast<int>(file_.u16(p, o.rowCount));
        if (count > 1000 || o.rowCount + 2 + 2 * count > file_.pageSize_) file_.damaged("a page holds too many rows");
        for (int i = 0; i < count; ++i) rows += (file_.u16(p, o.rowCount + 2 + 2 * i) & 0x8000) ? 0 : 1;
    }
    return rows;
}

bool FileCheck::Walk::checkMore(std::size_t rows) {
    const Offsets& o = file_.jet3_ ? kJet3 : kJet4;
    const std::size_t until = nulls_.rows() + rows;
    while (next_ < pages_.size() && nulls_.rows() < until) {
        const std::uint8_t* p = file_.page(pages_[next_++]);
        const int count = static_cast<int>(file_.u16(p, o.rowCount));
        if (count > 1000) file_.damaged("a page holds too many rows");
        for (int i = 0; i < count; ++i) {
            const RowSpan span = file_.rowSpan(p, i);
            if (span.deleted || empty_) continue;
            if (span.moved)
                file_.damaged("a row was moved to another page; compact the database in its own program first");
            file_.checkRow(*definition_, p, span, boundedText_, nulls_);
        }
    }
    return next_ < pages_.size();
}

FileCheck::Nulls FileCheck::checkTable(std::uint32_t definitionPage) const {
    Walk walk(*this, definitionPage);
    while (walk.checkMore(SIZE_MAX / 2)) {
    }
    return walk.checked();
}

}  // namespace jet
