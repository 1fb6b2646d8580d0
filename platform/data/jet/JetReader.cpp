#include "JetReader.h"

#include <mdbtools.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "DataError.h"
#include "FilterExpression.h"
#include "JetCheck.h"

namespace jet {
namespace {

// A text of a row is at most 255 characters. Long values (memo) are read
// into buffers of the larger size; a file holding a longer one is refused.
constexpr std::size_t kTextBuffer = 16384;
constexpr std::size_t kLongBindSize = 256 * 1024;  // libmdb allocates this much per long cell

struct HandleCloser {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableCloser {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

bool isInteger(int type) { return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT; }

bool sameName(const std::string& a, const std::string& b) { return filter::foldCase(a) == filter::foldCase(b); }

}  // namespace

struct TableReader::State {
    State(const std::string& file) : path(file), check(file) {}
    EDatabaseError damaged() const { return EDatabaseError("The database file '" + path + "' is damaged."); }

    std::string path;
    const FileCheck check;
    std::unique_ptr<FileCheck::Walk> walk;
    std::unique_ptr<MdbHandle, HandleCloser> mdb;
    std::unique_ptr<MdbTableDef, TableCloser> table;
    std::size_t rows = 0;  // every row, counted before reading
    std::size_t row = 0;   // the next one to read
    bool done = false;
    // libmdb writes up to the bind size into a bound buffer, and a row's
    // text (at most a page of compressed text) never becomes more than
    // kTextBuffer bytes. Buffers stay uninitialised: only what is written
    // gets touched.
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<std::size_t> sizes;
    std::vector<int> lengths;
    std::vector<std::size_t> textLengths;
    std::size_t bindSize = 0;
    TableData out;
};

TableReader::TableReader(const std::string& path, const std::string& tableName,
                         const std::vector<std::string>& requiredFields)
    : state_(std::make_unique<State>(path)) {
    State& s = *state_;
    s.mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    if (!s.mdb) throw EDatabaseError("Cannot open the database file '" + path + "'.");
    GPtrArray* catalogue = mdb_read_catalog(s.mdb.get(), MDB_TABLE);
    if (!catalogue) throw s.damaged();
    MdbCatalogEntry* entry = nullptr;
    for (guint i = 0; i < catalogue->len; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalogue, i));
        if (sameName(e->object_name, tableName)) {
            entry = e;
            break;
        }
    }
    if (!entry) throw EDatabaseError("Table '" + tableName + "' not found in '" + path + "'");
    s.walk = std::make_unique<FileCheck::Walk>(s.check, static_cast<std::uint32_t>(entry->table_pg));
    s.rows = s.walk->countRows();

    s.table.reset(mdb_read_table(entry));
    if (!s.table || !mdb_read_columns(s.table.get())) throw s.damaged();
    const auto columnCount = static_cast<int>(s.table->num_cols);
    if (s.walk->checked().columns != s.table->num_cols) throw s.damaged();

    TableData& out = s.out;
    for (int i = 0; i < columnCount; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(s.table->columns, static_cast<guint>(i)));
        out.fieldNames.emplace_back(col->name);
        out.integerFields.push_back(isInteger(col->col_type));
        if (out.keyField < 0 && isInteger(col->col_type) && sameName(col->name, "ID")) out.keyField = i;
    }
    for (const auto& required : requiredFields) {
        if (std::none_of(out.fieldNames.begin(), out.fieldNames.end(),
                         [&](const std::string& n) { return sameName(n, required); }))
            throw EDatabaseError("Field '" + required + "' not found in table '" + tableName + "' of '" + path + "'");
    }

    s.lengths.assign(static_cast<std::size_t>(columnCount), 0);
    s.textLengths.assign(static_cast<std::size_t>(columnCount), 0);
    bool longValues = false;
    for (int i = 0; i < columnCount; ++i) {
        const int type = static_cast<MdbColumn*>(g_ptr_array_index(s.table->columns, static_cast<guint>(i)))->col_type;
        const bool isLong = type == MDB_MEMO || type == MDB_OLE;
        longValues = longValues || isLong;
        s.sizes.push_back(isLong ? kLongBindSize + 1 : kTextBuffer);
        s.buffers.emplace_back(new char[s.sizes.back()]);
        s.buffers.back()[0] = 0;
        mdb_bind_column(s.table.get(), i + 1, s.buffers.back().get(), &s.lengths[static_cast<std::size_t>(i)]);
    }
    s.bindSize = longValues ? kLongBindSize : kTextBuffer - 1;
    mdb_set_bind_size(s.mdb.get(), s.bindSize);

    out.snapshot = Snapshot(columnCount);
    std::error_code ec;
    out.snapshot.reserve(static_cast<std::size_t>(std::filesystem::file_size(path, ec)), s.rows);
    mdb_rewind_table(s.table.get());
}

TableReader::~TableReader() = default;

std::size_t TableReader::rowCount() const { return state_->rows; }

const TableData& TableReader::data() const { return state_->out; }

bool TableReader::read(std::size_t rows) {
    // Pages are checked one ahead of libmdb, which reads them in the same
    // order: every row it reaches has been checked, and a damaged page ends
    // the read right before its rows.
    State& s = *state_;
    const int columnCount = s.out.snapshot.fieldCount();
    const FileCheck::Nulls& nulls = s.walk->checked();
    for (std::size_t n = 0; n < rows && !s.done;) {
        if (s.row == nulls.rows() && s.walk->checkMore(1)) continue;
        if (!mdb_fetch_row(s.table.get())) {
            if (s.row != nulls.rows() || s.row != s.rows) throw s.damaged();
            s.done = true;
            break;
        }
        if (s.row >= nulls.rows()) throw s.damaged();
        // Every text's length first: a refused row leaves no half of it behind.
        for (int i = 0; i < columnCount; ++i) {
            const auto f = static_cast<std::size_t>(i);
            s.textLengths[f] = nulls.null(s.row, f) ? 0 : strnlen(s.buffers[f].get(), s.sizes[f]);
            if (s.textLengths[f] + 8 >= std::min(s.bindSize, s.sizes[f]) && !nulls.wideText(s.row, f))
                throw EDatabaseError("The database file '" + s.path + "' holds a text too long for this program.");
        }
        s.out.snapshot.beginAppend();
        for (int i = 0; i < columnCount; ++i) {
            const auto f = static_cast<std::size_t>(i);
            if (nulls.null(s.row, f))
                s.out.snapshot.addNull();
            else if (const std::string* wide = nulls.wideText(s.row, f))
                s.out.snapshot.addText(*wide);
            else
                s.out.snapshot.addText(std::string_view(s.buffers[f].get(), s.textLengths[f]));
        }
        s.out.snapshot.endRow();
        if (s.out.keyField < 0) s.out.rowIds.push_back(static_cast<std::int64_t>(s.row) + 1);
        ++s.row;
        ++n;
    }
    return !s.done;
}

TableData TableReader::take() { return std::move(state_->out); }

TableData readTable(const std::string& path, const std::string& table, const std::vector<std::string>& requiredFields) {
    TableReader reader(path, table, requiredFields);
    while (reader.read(SIZE_MAX)) {
    }
    return reader.take();
}

}  // namespace jet
