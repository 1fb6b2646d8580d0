#pragma once
// Checks a Jet 3/4 file's structure before libmdb reads it. libmdb trusts
// the offsets, counts and page pointers it finds, so each one it will follow
// on the way to a table's rows is checked here first against the file's
// bytes: header, table definitions (also spread over several pages), page
// maps, data rows, moved rows and long values. No libmdb.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

// Whether the first bytes say Jet or ACE database.
bool hasJetHeader(const std::uint8_t* bytes, std::size_t size);
bool isJetFile(const std::string& path);

class FileCheck {
    struct Column {
        int type = 0;
        int number = 0;
        int variableIndex = 0;
        bool fixed = false;
        int fixedOffset = 0;
        int size = 0;
        std::string name;
    };

public:
    // Maps the file and reads its pages as they are needed; throws
    // EDatabaseError naming path if it cannot, if the file is bigger than
    // any Jet file can be, or if the header, the catalogue table or its rows
    // are damaged.
    explicit FileCheck(const std::string& path);

    bool jet3() const { return jet3_; }
    // Which cells hold Null, per row in libmdb's reading order and per
    // column in column-number order; and the texts libmdb cannot convert
    // (it turns each half of a UTF-16 surrogate pair into '?'), decoded here.
    struct Nulls {
        std::size_t columns = 0;
        std::vector<bool> bits;
        std::unordered_map<std::size_t, std::string> wideTexts;  // by cell: row * columns + column
        std::size_t rows() const { return columns ? bits.size() / columns : 0; }
        bool null(std::size_t row, std::size_t column) const { return bits[row * columns + column]; }
        const std::string* wideText(std::size_t row, std::size_t column) const {
            if (wideTexts.empty()) return nullptr;
            const auto found = wideTexts.find(row * columns + column);
            return found == wideTexts.end() ? nullptr : &found->second;
        }
    };
    // Checks the table whose definition is on page definitionPage. Throws
    // EDatabaseError when it is damaged.
    Nulls checkTable(std::uint32_t definitionPage) const;

    struct Definition;
    // One table's rows checked a few pages at a time, in libmdb's reading
    // order, so that reading can begin before the last page is checked. The
    // FileCheck must outlive it.
    class Walk {
    public:
        Walk(const FileCheck& file, std::uint32_t definitionPage);
        ~Walk();
        // The table's rows, counted from the pages' row tables alone.
        std::size_t countRows() const;
        // Checks further pages until at least `rows` more rows are checked
        // or every page is; false once every page is checked.
        bool checkMore(std::size_t rows);
        const Nulls& checked() const { return nulls_; }

    private:
        const FileCheck& file_;
        std::uint32_t definitionPage_;
        std::unique_ptr<Definition> definition_;
        std::vector<std::uint32_t> pages_;
        std::size_t next_ = 0;
        bool empty_ = false;
        int boundedText_ = -1;
        Nulls nulls_;
    };

private:
    void checkHeader();
    [[noreturn]] void damaged(const std::string& what) const;
    const std::uint8_t* page(std::uint32_t n) const;
    bool pageExists(std::uint32_t n) const { return n < pageCount_; }
    std::uint32_t u16(const std::uint8_t* p, int at) const { return p[at] | (p[at + 1] << 8); }
    std::uint32_t u32(const std::uint8_t* p, int at) const { return u16(p, at) | (u16(p, at + 2) << 16); }

    Definition definition(std::uint32_t n) const;
    // Start and size of a row on a data page, or nullopt for a deleted one.
    struct RowSpan {
        int start = 0;
        int size = 0;
        bool deleted = false;
        bool moved = false;
    };
    RowSpan rowSpan(const std::uint8_t* p, int row) const;
    // The row a page/row pointer names, checked to lie on a data page.
    RowSpan pointedRow(std::uint32_t pointer, const std::uint8_t** onPage) const;
    std::vector<std::uint32_t> mapPages(std::uint32_t usageMap) const;
    void checkRow(const Definition& d, const std::uint8_t* p, RowSpan row, int boundedText, Nulls& nulls) const;
    // Checks a long value's pieces; appends its bytes to text when given.
    void checkLongValue(const std::uint8_t* value, int size, std::string* text) const;

    std::string path_;
    std::shared_ptr<const std::uint8_t> bytes_;  // the whole file
    std::size_t size_ = 0;
    bool jet3_ = false;
    int pageSize_ = 4096;
    std::uint32_t pageCount_ = 0;
};

}  // namespace jet
