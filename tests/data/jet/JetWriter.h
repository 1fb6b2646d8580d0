#pragma once
// A small writer of Jet 4 database files for test fixtures, after the
// public notes on the format: 4 KB pages, the catalogue table on page 2,
// table definitions with fixed and variable columns, data pages filled from
// the end, inline/one-page/chained long values, compressed or plain UCS-2
// text. No indexes. What it writes is checked by an independent reader
// (mdb-export) in the tests that use it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace jetfixture {

enum class ColumnType { Long, Short, Text, Memo, LongBinary };

struct Column {
    std::string name;
    ColumnType type = ColumnType::Text;
    int maxChars = 255;  // text columns
};

using Cell = std::optional<std::string>;  // UTF-8 text or decimal digits; nullopt is Null
using Row = std::vector<Cell>;

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<Row> rows;
};

enum class TextForm {
    Compressed,  // one byte per character where the text allows it
    Plain,       // always two bytes per character
};

struct Options {
    TextForm text = TextForm::Compressed;
};

// Where pages of a written file lie, for damaging them.
constexpr std::size_t kPageSize = 4096;
struct Layout {
    std::vector<std::uint32_t> definitionPages;         // per table given
    std::vector<std::vector<std::uint32_t>> dataPages;  // per table given
};

// The whole file. Throws std::invalid_argument for what it cannot lay out
// (a table definition or row bigger than a page).
std::vector<std::uint8_t> writeJet4(const std::vector<Table>& tables, const Options& options = {},
                                    Layout* layout = nullptr);
void saveFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Table1 with the program's five fields (ID, firstname, lastname, address,
// phone); each row's ID is its first cell.
Table contactsTable(std::vector<Row> rows);

}  // namespace jetfixture
