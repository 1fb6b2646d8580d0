/*
 * Loads one table of a Jet file into a snapshot in memory. FileCheck goes over the file before
 * libmdb opens it, and its per-table result then accompanies the read: it says which cells are
 * Null, supplies some texts itself and gives the number of rows to expect. The other cells come
 * from libmdb as text through bound buffers, one per column, which each fetched row overwrites.
 * Where the two disagree on columns or rows, the file is reported as damaged.
 */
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
// The largest value libmdb may write for a cell once the table has a memo or OLE column; it
// becomes the bind size of the whole handle.
constexpr std::size_t kLongBindSize = 256 * 1024;  // libmdb allocates this much per long cell

// The catalogue entry and the table definition refer back to the handle, so readTable declares the
// handle first: locals are destroyed in reverse order, and the handle closes last.
struct HandleCloser {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableCloser {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

bool isInteger(int type) { return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT; }

// Ignores case, so a table or field is found however the caller or the file spells it.
bool sameName(const std::string& a, const std::string& b) { return filter::foldCase(a) == filter::foldCase(b); }

}  // namespace

TableData readTable(const std::string& path, const std::string& tableName, const std::vector<std::string>& requiredFields) {
    const FileCheck check(path);
    auto damaged = [&] { return EDatabaseError("The database file '" + path + "' is damaged."); };

    std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    if (!mdb) throw EDatabaseError("Cannot open the database file '" + path + "'.");
    GPtrArray* catalogue = mdb_read_catalog(mdb.get(), MDB_TABLE);
    if (!catalogue) throw damaged();
    MdbCatalogEntry* entry = nullptr;
    for (guint i = 0; i < catalogue->len; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalogue, i));
        if (sameName(e->object_name, tableName)) {
            entry = e;
            break;
        }
    }
    if (!entry) throw EDatabaseError("Table '" + tableName + "' not found in '" + path + "'");
    const FileCheck::Nulls nulls = check.checkTable(static_cast<std::uint32_t>(entry->table_pg));

    std::unique_ptr<MdbTableDef, TableCloser> table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get())) throw damaged();
    const auto columnCount = static_cast<int>(table->num_cols);
    // The Null information is looked up by column number, so both sides have to agree on the
    // number of columns before any cell is asked for.
    if (nulls.columns != table->num_cols) throw damaged();

    TableData out;
    for (int i = 0; i < columnCount; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, static_cast<guint>(i)));
        out.fieldNames.emplace_back(col->name);
        out.integerFields.push_back(isInteger(col->col_type));
        // The first whole-number field named ID in any case becomes the key; a text field of that
        // name does not count.
        if (out.keyField < 0 && isInteger(col->col_type) && sameName(col->name, "ID")) out.keyField = i;
    }
    for (const auto& required : requiredFields) {
        if (std::none_of(out.fieldNames.begin(), out.fieldNames.end(), [&](const std::string& n) { return sameName(n, required); }))
            throw EDatabaseError("Field '" + required + "' not found in table '" + tableName + "' of '" + path + "'");
    }

    // libmdb writes up to the bind size into a bound buffer, and a row's
    // text (at most a page of compressed text) never becomes more than
    // kTextBuffer bytes. Buffers stay uninitialised: only what is written
    // gets touched.
    std::vector<std::unique_ptr<char[]>> buffers;
    // Each buffer's size, kept for the length check on every row. A long column gets one byte more
    // than the bind size.
    std::vector<std::size_t> sizes;
    std::vector<int> lengths(static_cast<std::size_t>(columnCount), 0);
    bool longValues = false;
    for (int i = 0; i < columnCount; ++i) {
        const int type = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, static_cast<guint>(i)))->col_type;
        const bool isLong = type == MDB_MEMO || type == MDB_OLE;
        longValues = longValues || isLong;
        sizes.push_back(isLong ? kLongBindSize + 1 : kTextBuffer);
        buffers.emplace_back(new char[sizes.back()]);
        // An empty string to begin with, so that the search for the terminator never runs over
        // uninitialised memory if libmdb writes nothing.
        buffers.back()[0] = 0;
        mdb_bind_column(table.get(), i + 1, buffers.back().get(), &lengths[static_cast<std::size_t>(i)]);
    }
    // One bind size holds for all columns of the handle, so a single long column raises it for the
    // short ones too.
    const std::size_t bindSize = longValues ? kLongBindSize : kTextBuffer - 1;
    mdb_set_bind_size(mdb.get(), bindSize);

    out.snapshot = Snapshot(columnCount);
    std::error_code ec;
    out.snapshot.reserve(static_cast<std::size_t>(std::filesystem::file_size(path, ec)), nulls.rows());
    mdb_rewind_table(table.get());
    std::size_t row = 0;
    while (mdb_fetch_row(table.get())) {
        // Checked before the Null lookup, which knows only the rows counted by the check.
        if (row >= nulls.rows()) throw damaged();
        out.snapshot.beginAppend();
        for (int i = 0; i < columnCount; ++i) {
            const auto f = static_cast<std::size_t>(i);
            // Null is decided here and not from the buffer, where it could not be told from an
            // empty text.
            if (nulls.null(row, f)) {
                out.snapshot.addNull();
                continue;
            }
            // Where the check has a text of its own for the cell, it takes the place of libmdb's.
            if (const std::string* wide = nulls.wideText(row, f)) {
                out.snapshot.addText(*wide);
                continue;
            }
            const std::size_t length = strnlen(buffers[f].get(), sizes[f]);
            // A text that comes within 8 bytes of the limit may have been cut off, so the file is
            // refused rather than read in part. Without long columns the limit is 16383 and 16375
            // bytes are already too many; a memo has the limit 262144 and is refused from 262136.
            if (length + 8 >= std::min(bindSize, sizes[f]))
                throw EDatabaseError("The database file '" + path + "' holds a text too long for this program.");
            out.snapshot.addText(std::string_view(buffers[f].get(), length));
        }
        out.snapshot.endRow();
        if (out.keyField < 0) out.rowIds.push_back(static_cast<std::int64_t>(row) + 1);
        ++row;
    }
    // Fewer rows than the check counted means libmdb stopped early; a partial table is never
    // returned.
    if (row != nulls.rows()) throw damaged();
    return out;
}

}  // namespace jet
