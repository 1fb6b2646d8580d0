// Reading the table into the snapshot, and the three writes. Each write is
// one statement in its own (automatic) transaction whose WHERE clause also
// checks every column against the snapshot, so a row another program
// changed or removed since it was read is never overwritten.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <new>

#include "DataError.h"
#include "RowReader.h"
#include "Sqlite.h"
#include "TADOConnection.h"
#include "TableImpl.h"

namespace {

// Tables above this many rows finish reading in the background; the first
// kFirstRows are read before Open returns, enough for the first screens.
constexpr std::int64_t kReadInBackgroundFrom = 50000;
constexpr std::int32_t kFirstRows = 2000;

using Values = std::vector<std::optional<std::string>>;

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char above 127 can be.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Null stays distinct from an empty text. The length is asked after the text, since fetching the
// text may convert the value, and it keeps bytes behind an embedded NUL. The copy is needed
// because SQLite's pointer ends with the next step.
std::optional<std::string> columnValue(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// The views point into values, which must outlive the result.
std::vector<std::optional<std::string_view>> views(const Values& values) {
    std::vector<std::optional<std::string_view>> out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(v ? std::optional<std::string_view>(*v) : std::nullopt);
    return out;
}

}  // namespace

// Reads the columns, checks the required fields and builds the SELECT, then either fills the whole
// snapshot or takes the first rows and leaves the rest to loading.
void TADOTable::Impl::load() {
    sqlite3* db = self.connection_->Handle();
    const std::string& file = path();
    const std::string& table = self.tableName_;

    struct Column {
        std::string name;
        std::string type;
        int pk;
    };
    std::vector<Column> columns;
    {
        sqlite::Statement info(db, "SELECT name, type, pk FROM pragma_table_info(?)", self.name_, file);
        info.bindText(1, table);
        int rc;
        while ((rc = info.step()) == SQLITE_ROW) {
            columns.push_back({*columnValue(info.get(), 0), columnValue(info.get(), 1).value_or(""),
                               sqlite3_column_int(info.get(), 2)});
        }
        if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db, rc, file));
    }
    // SQLite reports an unknown table as no columns rather than as an error, so the empty list is
    // the test for it.
    if (columns.empty()) fail("Table '" + table + "' not found in '" + file + "'");
    for (const auto& required : requiredFields) {
        const bool present = std::any_of(columns.begin(), columns.end(), [&](const Column& c) {
            return filter::foldCase(c.name) == filter::foldCase(required);
        });
        if (!present) fail("Field '" + required + "' not found in table '" + table + "' of '" + file + "'");
    }

    // pk is 0 outside the primary key and otherwise the column's place in it: PRIMARY KEY (a, b)
    // gives 1 and 2, so pkCount is 2. Only a key of one column can be the row id itself.
    const auto pkCount = std::count_if(columns.begin(), columns.end(), [](const Column& c) { return c.pk > 0; });
    keyField = -1;
    fieldNames.clear();
    fields.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int index = static_cast<int>(i);
        const std::string type = upper(columns[i].type);
        // An INTEGER PRIMARY KEY column is the row id itself.
        if (pkCount == 1 && columns[i].pk == 1 && type == "INTEGER") keyField = index;
        fieldNames.push_back(columns[i].name);
        // A type containing INT counts as integer, so BIGINT and int become Integer while
        // VARCHAR(20) becomes Text.
        const TFieldType fieldType = type.find("INT") != std::string::npos ? TFieldType::Integer : TFieldType::Text;
        fields.push_back(std::make_unique<TField>(self, index, columns[i].name, fieldType));
    }

    // Without a key field the row id is read as an extra first column: fields a and b give rowid,
    // a, b. With one, the SELECT names only the fields and the key field supplies the id.
    std::string sql = keyField < 0 ? "SELECT rowid" : "SELECT ";
    for (std::size_t i = 0; i < fieldNames.size(); ++i)
        sql += (i || keyField < 0 ? ", " : "") + sqlite::quoteIdentifier(fieldNames[i]);
    sql += " FROM " + sqlite::quoteIdentifier(table);

    const RowLayout layout{static_cast<int>(fieldNames.size()), keyField};
    snapshot = Snapshot(layout.fieldCount);
    rowIds.clear();
    searches.clear();
    loading.reset();
    loadError.clear();

    // Exact sizes up front: growing by doubling would leave up to half of
    // each array unused.
    std::int64_t rows = 0;
    {
        // The highest row id is found without scanning the table, but it is only an estimate of
        // the row count: ids 1, 2 and 900 give 900. An empty table gives Null, which reads as 0
        // and leaves sized false.
        sqlite::Statement last(db, "SELECT max(rowid) FROM " + sqlite::quoteIdentifier(table), self.name_, file);
        rows = last.step() == SQLITE_ROW ? sqlite3_column_int64(last.get(), 0) : 0;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // Row numbers are 32-bit, so a highest id of 2^31 or more is not used as a size; such a table
    // is read below without reserving.
    const bool sized = rows > 0 && rows < (std::int64_t{1} << 31) && !ec;

    // A big table unfiltered: the first screens now, the rest on a thread.
    const bool narrowed = filtered && !filterText.empty();
    // A filter has to be tested against every row, so a table opened with one is read whole here.
    // Without one, a highest id of 50000 still reads in place and 50001 goes to the thread.
    if (sized && rows > kReadInBackgroundFrom && !narrowed) {
        BackgroundLoad::Plan plan;
        plan.path = file;
        plan.sql = sql;
        plan.countSql = "SELECT count(*) FROM " + sqlite::quoteIdentifier(table);
        plan.layout = layout;
        plan.reserveBytes = static_cast<std::size_t>(size);
        plan.reserveRows = static_cast<std::size_t>(rows);
        plan.busyTimeoutMs = self.connection_->BusyTimeoutMs();
        plan.firstRows = kFirstRows;
        auto load = std::make_unique<BackgroundLoad>(std::move(plan));
        try {
            BackgroundLoad::Preview first = load->preview();
            snapshot = std::move(first.rows.snapshot);
            rowIds = std::move(first.rows.rowIds);
            loadingRows = first.count;
        } catch (const EDatabaseError& e) {
            fail(e.what());
        }
        // Kept only once the preview has succeeded, so a failed open leaves no read behind in
        // loading.
        loading = std::move(load);
        return;
    }

    if (sized) snapshot.reserve(static_cast<std::size_t>(size), static_cast<std::size_t>(rows));
    sqlite::Statement select(db, sql, self.name_, file);
    const int rc = readRows(select.get(), layout, snapshot, rowIds);
    snapshot.trim();
    // A read that broke off leaves some rows behind; they are dropped so that part of a table does
    // not pass for the whole.
    if (rc != SQLITE_DONE) {
        snapshot = Snapshot();
        rowIds.clear();
        fail(sqlite::describeFailure(db, rc, file));
    }
}

// With no read pending this returns the outcome of the last one at once. Otherwise the finished
// rows replace the preview entirely; they are not appended to it.
bool TADOTable::Impl::finishLoading() {
    if (!loading) return loadError.empty();
    BackgroundLoad::Rows rows;
    const bool done = loading->finish(rows, loadError);
    loading.reset();
    if (!done) return false;
    // The preview promised a count of rows. If 60000 were counted and 59999 read, row numbers
    // based on that count would point past the end, so the read counts as failed and the preview
    // rows stay.
    if (rows.snapshot.rowCount() != loadingRows) {
        loadError = "The table changed while it was being read; open it again.";
        return false;
    }
    snapshot = std::move(rows.snapshot);
    rowIds = std::move(rows.rowIds);
    return true;
}

void TADOTable::Impl::requireLoaded() {
    if (!finishLoading()) fail(loadError);
}

// With 2000 rows in the snapshot, row 1999 answers at once and row 2000 waits for the whole read.
// After a failed read the answer for it is still false.
bool TADOTable::Impl::rowReady(std::int32_t row) {
    if (row < snapshot.rowCount()) return true;
    finishLoading();
    return row < snapshot.rowCount();
}

namespace {

// Runs a write that returns at most one row. A failed statement leaves no
// transaction behind, so nothing of it reaches the file.
std::optional<Values> execute(sqlite3* db, sqlite::Statement& st, int columns, const std::string& path,
                              const std::string& component) {
    // The statement has to be stepped to its end: its automatic transaction commits only then, so
    // a failing commit shows in the second step. An empty result means that no row was written.
    int rc = st.step();
    std::optional<Values> row;
    if (rc == SQLITE_ROW) {
        row.emplace();
        for (int c = 0; c < columns; ++c) row->push_back(columnValue(st.get(), c));
        rc = st.step();
    }
    if (rc != SQLITE_DONE) {
        // Taken before the reset and the rollback, which can replace the connection's last error.
        const std::string message = sqlite::describeWriteFailure(db, rc, path);
        sqlite3_reset(st.get());
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw componentError(component, message);
    }
    return row;
}

// Told when a guarded UPDATE or DELETE returns no row: the id is gone, or a column no longer
// equals the snapshot.
const char* kChanged =
    "The row was changed or deleted by another program since it was read; nothing was stored.";

}  // namespace

namespace {

// Builds the clauses the writes share. fields is a reference, so the list must outlive this
// object.
struct WriteSql {
    const std::vector<std::string>& fields;
    std::string keyExpr;

    // Asks for the row as the database stored it, so that defaults, new keys and converted values
    // reach the snapshot.
    std::string returning(bool withRowId) const {
        std::string sql = " RETURNING ";
        sql += withRowId ? "rowid" : "";
        for (std::size_t i = 0; i < fields.size(); ++i)
            sql += (i || withRowId ? ", " : "") + sqlite::quoteIdentifier(fields[i]);
        return sql;
    }
    // "key = ? AND CAST(c AS TEXT) IS ? ..." for every column.
    std::string guard() const {
        // IS is used because = yields Null when either side is Null, and a row holding a Null
        // would never match. The cast is needed because the snapshot holds text: a stored 5 has to
        // equal "5".
        std::string sql = " WHERE " + keyExpr + " = ?";
        for (const auto& f : fields) sql += " AND CAST(" + sqlite::quoteIdentifier(f) + " AS TEXT) IS ?";
        return sql;
    }
};

// Binds the values guard() checks: the row id, then the row as read.
void bindGuard(sqlite::Statement& st, int n, std::int64_t id, const Snapshot& snapshot, std::int32_t row) {
    // The order must follow guard(): the id, then each field in field order. n is the next free
    // parameter: after two assigned fields the id takes 3 and the fields start at 4.
    st.bindInt64(n++, id);
    for (int f = 0; f < snapshot.fieldCount(); ++f) {
        if (snapshot.isNull(row, f)) st.bindNull(n++);
        else st.bindText(n++, snapshot.text(row, f));
    }
}

}  // namespace

// Only assigned fields are written, though the guard checks every column. Whatever fails, the edit
// ends: the buffer is dropped and the state is Browse before the exception goes on.
void TADOTable::Impl::postEdit() {
    try {
        requireLoaded();
        sqlite3* db = self.connection_->Handle();
        const std::int32_t row = currentRow();
        const WriteSql w{fieldNames, keyField < 0 ? "rowid" : sqlite::quoteIdentifier(fieldNames[keyField])};
        std::string sql = "UPDATE " + sqlite::quoteIdentifier(self.tableName_) + " SET ";
        bool first = true;
        for (std::size_t f = 0; f < fieldNames.size(); ++f) {
            if (!assigned[f]) continue;
            sql += (first ? "" : ", ") + sqlite::quoteIdentifier(fieldNames[f]) + " = ?";
            first = false;
        }
        sql += w.guard() + w.returning(false);

        sqlite::Statement st(db, sql, self.name_, path());
        int n = 1;
        // Same order and same test as the SET loop, so each parameter meets its column.
        for (std::size_t f = 0; f < fieldNames.size(); ++f) {
            if (assigned[f]) st.bind(n++, pending[f]);
        }
        bindGuard(st, n, rowId(row), snapshot, row);
        const auto stored = execute(db, st, static_cast<int>(fieldNames.size()), path(), self.name_);
        if (!stored) fail(kChanged);
        // The snapshot takes what the database returned, not the typed text: "007" in an INTEGER
        // column comes back as 7.
        snapshot.replace(row, views(*stored));
        searches.clear();
    } catch (...) {
        clearPending();
        setState(TDataSetState::Browse);
        throw;
    }
    clearPending();
    setState(TDataSetState::Browse);
    notify(DataEvent::RowChanged, current);
}

void TADOTable::Impl::insertRow(const Values& values) {
    requireLoaded();
    sqlite3* db = self.connection_->Handle();
    const WriteSql w{fieldNames, "rowid"};
    std::string columns;
    std::string marks;
    for (std::size_t f = 0; f < values.size(); ++f) {
        // A Null field is left out of the column list, so the database fills in its default or
        // key.
        if (!values[f]) continue;
        columns += (columns.empty() ? "" : ", ") + sqlite::quoteIdentifier(fieldNames[f]);
        marks += marks.empty() ? "?" : ", ?";
    }
    std::string sql = "INSERT INTO " + sqlite::quoteIdentifier(self.tableName_);
    // With no values the column list would be empty, which SQL does not accept, hence DEFAULT
    // VALUES.
    sql += columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + marks + ")";
    sql += w.returning(keyField < 0);

    sqlite::Statement st(db, sql, self.name_, path());
    int n = 1;
    for (const auto& value : values) {
        if (value) st.bindText(n++, *value);
    }
    const int offset = keyField < 0 ? 1 : 0;
    auto stored = execute(db, st, static_cast<int>(fieldNames.size()) + offset, path(), self.name_);
    if (!stored) fail("The database stored no row.");
    // The leading row id is split off, so the remaining values line up with the fields, and rowIds
    // gains its entry together with the row appended below.
    if (keyField < 0) {
        rowIds.push_back(std::stoll(stored->front().value_or("0")));
        stored->erase(stored->begin());
    }
    const std::int32_t row = snapshot.append(views(*stored));
    searches.clear();
    visible.push_back(row);
    const int index = static_cast<int>(visible.size()) - 1;
    bof = eof = false;
    notify(DataEvent::RowInserted, index);
    moveCurrent(index);
}

void TADOTable::Impl::deleteCurrent() {
    requireLoaded();
    sqlite3* db = self.connection_->Handle();
    const std::int32_t row = currentRow();
    const WriteSql w{fieldNames, keyField < 0 ? "rowid" : sqlite::quoteIdentifier(fieldNames[keyField])};
    const std::string sql = "DELETE FROM " + sqlite::quoteIdentifier(self.tableName_) + w.guard() + " RETURNING 1";
    sqlite::Statement st(db, sql, self.name_, path());
    bindGuard(st, 1, rowId(row), snapshot, row);
    // RETURNING 1 yields a row only if one was deleted, so no result means the guard matched
    // nothing.
    if (!execute(db, st, 1, path(), self.name_)) fail(kChanged);

    snapshot.remove(row);
    searches.clear();
    // Kept because current changes before RowRemoved is sent, which must carry the old place. With
    // three rows and current 2, RowRemoved says 2 and CurrentMoved says 1.
    const int index = current;
    visible.erase(visible.begin() + index);
    // The next row moves up into this place; at the end the previous one.
    // Set before anyone hears of the removal: bound views read the current
    // row from inside the notification.
    current = visible.empty() ? -1 : std::min(index, static_cast<int>(visible.size()) - 1);
    bof = eof = visible.empty();
    notify(DataEvent::RowRemoved, index);
    notify(DataEvent::CurrentMoved, current);
}
