// Each write's WHERE clause also checks every column against the snapshot,
// so a row another program changed or removed since it was read is never
// overwritten.
#include "SqliteGateway.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "ChangeLog.h"
#include "DataError.h"
#include "FilterExpression.h"
#include "RowReader.h"
#include "Sqlite.h"
#include "SqliteFile.h"
#include "SqliteLockWait.h"

namespace {

// Tables above this many rows finish reading in the background; the first
// kFirstRows are read before the gateway is made, enough for the first screens.
constexpr std::int64_t kReadInBackgroundFrom = 50000;
constexpr std::int32_t kFirstRows = 2000;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Columns of TEXT or BLOB affinity store a bound text as it is; INTEGER,
// REAL and NUMERIC ones may turn it into a number ("007" into 7).
bool keepsBoundText(const std::string& upperType) {
    // Follows SQLite's order of tests on the declared type, given in upper case: INT wins even in
    // CHARINT, VARCHAR(20) keeps text, DATE does not, and a column without a type keeps whatever
    // is bound.
    if (upperType.find("INT") != std::string::npos) return false;
    for (const char* name : {"CHAR", "CLOB", "TEXT", "BLOB"})
        if (upperType.find(name) != std::string::npos) return true;
    return upperType.empty();
}

std::optional<std::string> columnValue(sqlite3_stmt* stmt, int column) {
    // The type is asked first, as sqlite3_column_text may convert the value and leave the type
    // undefined; the length is asked after the text, so it counts the converted bytes.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// SQLite tells a table whose AUTOINCREMENT has handed out the largest row
// ID as it tells a full disk.
bool rowIdsUsedUp(sqlite3* db, const std::string& table) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT seq FROM sqlite_sequence WHERE name = ?";
    bool usedUp = false;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        usedUp = sqlite3_column_int64(stmt, 0) == INT64_MAX;
    sqlite3_finalize(stmt);
    return usedUp;
}

// The file and table a write goes to.
struct WriteTarget {
    sqlite3* db;
    const std::string& path;
    const std::string& component;
    const std::string& table;
};

// Runs a write that returns at most one row. A failed statement leaves no
// transaction behind, so nothing of it reaches the file.
std::optional<RowValues> execute(const WriteTarget& to, sqlite::Statement& st, int columns) {
    int rc = st.step();
    std::optional<RowValues> row;
    if (rc == SQLITE_ROW) {
        row.emplace();
        for (int c = 0; c < columns; ++c) row->push_back(columnValue(st.get(), c));
        rc = st.step();
    }
    if (rc != SQLITE_DONE) {
        const std::string message = (rc & 0xFF) == SQLITE_FULL && rowIdsUsedUp(to.db, to.table)
                                        ? "Cannot store the change: table '" + to.table + "' in '" + to.path +
                                              "' has no row IDs left; it has used the largest one SQLite allows."
                                        : sqlite::describeWriteFailure(to.db, rc, to.path);
        sqlite3_reset(st.get());
        if (!sqlite3_get_autocommit(to.db)) sqlite3_exec(to.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw componentError(to.component, message);
    }
    return row;
}

struct WriteSql {
    const std::vector<std::string>& fields;
    std::string keyExpr;

    // With the row ID, fields A and B give RETURNING rowid, "A", "B"; appendStored() counts on the
    // ID coming first.
    std::string returning(bool withRowId) const {
        std::string sql = " RETURNING ";
        sql += withRowId ? "rowid" : "";
        for (std::size_t i = 0; i < fields.size(); ++i)
            sql += (i || withRowId ? ", " : "") + sqlite::quoteIdentifier(fields[i]);
        return sql;
    }
    // "key = ? AND CAST(c AS TEXT) IS ? ..." for every column.
    std::string guard() const {
        // IS matches Null with Null, where = would match nothing. The cast compares text with
        // text, because the snapshot holds a stored 7 as "7".
        std::string sql = " WHERE " + keyExpr + " = ?";
        for (const auto& f : fields) sql += " AND CAST(" + sqlite::quoteIdentifier(f) + " AS TEXT) IS ?";
        return sql;
    }
};

// Binds the values guard() checks: the row id, then the row as read.
void bindGuard(sqlite::Statement& st, int n, std::int64_t id, const Snapshot& snapshot, std::int32_t row) {
    // n is the first free parameter number: after two SET values it is 3, so the ID goes to 3 and
    // the fields follow from 4, in the order guard() wrote them.
    st.bindInt64(n++, id);
    for (int f = 0; f < snapshot.fieldCount(); ++f) {
        if (snapshot.isNull(row, f))
            st.bindNull(n++);
        else
            st.bindText(n++, snapshot.text(row, f));
    }
}

}  // namespace

SqliteGateway::SqliteGateway(std::shared_ptr<SqliteFile> file, int busyTimeoutMs, const TableRequest& request)
    : GatewayBase(request), file_(std::move(file)), lockWait_(file_->lockWait()), path_(file_->path()) {
    const LockWaitScope waiting(lockWait_);
    readSchema(request.requiredFields);
    if (!request.attachments.empty() && schema_.keyField >= 0)
        attachments_.emplace(SqliteAttachments::Names{component_, path_, table_, keyName(), request.attachments});
    // Taken before the rows: it tells whether anyone committed since.
    watch_ = SqliteWatch::beforeReading(path_, schema_.keyField < 0 ? "" : table_);
    readRows(request, busyTimeoutMs);
}

sqlite3* SqliteGateway::db() const { return file_->db(); }

std::string SqliteGateway::selectSql() const {
    const auto& names = schema_.fieldNames;
    // A table without a key field gets SELECT rowid, "A", "B"; one with it just SELECT "A", "B",
    // as the key already carries the ID. layout() describes the same shape to the row reader, so
    // the two must change together.
    std::string sql = schema_.keyField < 0 ? "SELECT rowid" : "SELECT ";
    for (std::size_t i = 0; i < names.size(); ++i)
        sql += (i || schema_.keyField < 0 ? ", " : "") + sqlite::quoteIdentifier(names[i]);
    return sql + " FROM " + sqlite::quoteIdentifier(table_);
}

RowLayout SqliteGateway::layout() const { return {static_cast<int>(schema_.fieldNames.size()), schema_.keyField}; }

void SqliteGateway::watch(std::function<void()> waiting) {
    setChangesWaiting(std::move(waiting));
    watching_ = true;
    // During a load nothing starts yet; takeOverRead() calls startWatching() when the load is
    // over.
    if (!load_.loading()) startWatching();
}

void SqliteGateway::startWatching() {
    // Not before every row was read: a damaged file is left as it is. Nor
    // for a table nobody watches (the command line): it changes the file.
    if (!watching_ || !watch_ || !load_.complete()) return;
    installChangeLog();
    SqliteWatch::Plan plan;
    plan.path = path_;
    plan.sql = selectSql() + " ORDER BY rowid";
    plan.rowSql = selectSql() + " WHERE rowid = ?";
    plan.layout = layout();
    plan.clock = [this] { return writeClock(); };
    plan.changed = [this](std::vector<RowChange> changes) { queueChanges(std::move(changes)); };
    plan.wholeTable = [this](Snapshot rows, std::vector<std::int64_t> rowIds, std::uint64_t readAt) {
        queueWholeTable(std::move(rows), std::move(rowIds), readAt);
    };
    watch_->start(std::move(plan));
}

std::string SqliteGateway::keyName() const {
    return schema_.keyField < 0 ? "" : schema_.fieldNames[static_cast<std::size_t>(schema_.keyField)];
}

// Only a table whose key is the row ID: VACUUM may number other rows anew,
// and no trigger hears of that.
void SqliteGateway::installChangeLog() {
    if (schema_.keyField >= 0 && sqlite3_db_readonly(db(), "main") == 0)
        changelog::install(path_, table_, keyName(), [this](sqlite3* writer) {
            if (watch_) watch_->logMade(writer);
        });
}

bool SqliteGateway::moveToReplacedFile() {
    if (!file_->replaced() || !file_->reopen()) return false;
    if (watching_) installChangeLog();
    return true;
}

void SqliteGateway::takingChanges() { moveToReplacedFile(); }

void SqliteGateway::refresh() {
    moveToReplacedFile();
    if (watch_ && watch_->started()) {
        watch_->passNow();
        return;
    }
    readAgain();
}

void SqliteGateway::readAgain() {
    requireAllRows();
    std::vector<std::int64_t> rowIds;
    const std::uint64_t readAt = writeClock();
    Snapshot rows = readAll(rowIds);
    queueWholeTable(std::move(rows), std::move(rowIds), readAt);
}

// The rows shown are the old file's: what the user changed there may not
// even exist in the new one.
void SqliteGateway::refuseIfReplaced() {
    if (!moveToReplacedFile()) return;
    if (watch_ && watch_->started())
        watch_->passNow();
    else
        readAgain();
    fail("Cannot store the change: the database file '" + path_ +
         "' was replaced by another file since it was read; nothing was stored. It now shows the rows of the new "
         "file: make your change again if it still applies.");
}

Snapshot SqliteGateway::readAll(std::vector<std::int64_t>& rowIds) {
    const LockWaitScope waiting(lockWait_);
    Snapshot rows(static_cast<int>(schema_.fieldNames.size()));
    sqlite::Statement select(db(), selectSql() + " ORDER BY rowid", component_, path_);
    const int rc = ::readRows(select.get(), layout(), rows, rowIds);
    if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db(), rc, path_));
    return rows;
}

std::optional<RowValues> SqliteGateway::storedRow(std::int64_t id) {
    Snapshot rows(static_cast<int>(schema_.fieldNames.size()));
    std::vector<std::int64_t> rowIds;
    sqlite::Statement select(db(), selectSql() + " WHERE rowid = ?", component_, path_);
    select.bindInt64(1, id);
    const int rc = ::readRows(select.get(), layout(), rows, rowIds);
    if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db(), rc, path_));
    if (rows.rowCount() != 1) return std::nullopt;
    return snapshotValues(rows, 0);
}

void SqliteGateway::readSchema(const std::vector<std::string>& requiredFields) {
    struct Column {
        std::string name;
        std::string type;
        int pk;
    };
    std::vector<Column> columns;
    {
        sqlite::Statement info(db(), "SELECT name, type, pk FROM pragma_table_info(?)", component_, path_);
        info.bindText(1, table_);
        int rc;
        while ((rc = info.step()) == SQLITE_ROW) {
            columns.push_back({*columnValue(info.get(), 0), columnValue(info.get(), 1).value_or(""),
                               sqlite3_column_int(info.get(), 2)});
        }
        if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db(), rc, path_));
    }
    if (columns.empty()) fail("Table '" + table_ + "' not found in '" + path_ + "'");
    {
        sqlite::Statement list(db(), "SELECT type FROM pragma_table_list(?)", component_, path_);
        list.bindText(1, table_);
        view_ = list.step() == SQLITE_ROW && columnValue(list.get(), 0) == "view";
    }
    for (const auto& required : requiredFields) {
        const bool present = std::any_of(columns.begin(), columns.end(), [&](const Column& c) {
            return filter::foldCase(c.name) == filter::foldCase(required);
        });
        if (!present) fail("Field '" + required + "' not found in table '" + table_ + "' of '" + path_ + "'");
    }
    const auto pkCount = std::count_if(columns.begin(), columns.end(), [](const Column& c) { return c.pk > 0; });
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string type = upper(columns[i].type);
        // An INTEGER PRIMARY KEY column is the row id itself.
        if (pkCount == 1 && columns[i].pk == 1 && type == "INTEGER") schema_.keyField = static_cast<int>(i);
        schema_.fieldNames.push_back(columns[i].name);
        schema_.fieldTypes.push_back(type.find("INT") != std::string::npos ? TFieldType::Integer : TFieldType::Text);
        keepsText_.push_back(keepsBoundText(type));
    }
}

void SqliteGateway::readRows(const TableRequest& request, int busyTimeoutMs) {
    const std::string sql = selectSql();
    const RowLayout layout = this->layout();
    snapshot_ = Snapshot(layout.fieldCount);

    // Exact sizes up front: growing by doubling would leave up to half of
    // each array unused.
    std::int64_t rows = 0;
    {
        sqlite::Statement last(db(), "SELECT max(rowid) FROM " + sqlite::quoteIdentifier(table_), component_, path_);
        // A view has no row IDs, yet SQLite computes every row of it to find that out.
        const int rc = last.step();
        if (rc != SQLITE_ROW) fail(sqlite::describeFailure(db(), rc, path_));
        rows = sqlite3_column_int64(last.get(), 0);
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    const bool sized = rows > 0 && rows < (std::int64_t{1} << 31) && !ec;

    // A big table: the first screens now, the rest on a thread.
    if (sized && rows > kReadInBackgroundFrom && !request.wholeTableAtOnce) {
        BackgroundLoad::Plan plan;
        plan.path = path_;
        plan.sql = sql;
        plan.table = sqlite::quoteIdentifier(table_);
        plan.layout = layout;
        plan.reserveBytes = static_cast<std::size_t>(size);
        plan.reserveRows = static_cast<std::size_t>(rows);
        plan.busyTimeoutMs = busyTimeoutMs;
        plan.firstRows = kFirstRows;
        plan.ended = request.loaded;
        auto load = std::make_unique<BackgroundLoad>(std::move(plan));
        try {
            BackgroundLoad::Preview first = load->preview([this](int) { return lockWait_.showStep(); });
            snapshot_ = std::move(first.rows.snapshot);
            rowIds_ = std::move(first.rows.rowIds);
            loadingRows_ = static_cast<std::int32_t>(std::min<std::int64_t>(first.rowsAtMost, INT32_MAX));
        } catch (const EDatabaseError& e) {
            fail(e.what());
        }
        loading_ = std::move(load);
        load_.phase = LoadState::Phase::Loading;
        return;
    }

    if (sized) snapshot_.reserve(static_cast<std::size_t>(size), static_cast<std::size_t>(rows));
    sqlite::Statement select(db(), sql, component_, path_);
    const int rc = ::readRows(select.get(), layout, snapshot_, rowIds_);
    snapshot_.trim();
    if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db(), rc, path_));
}

void SqliteGateway::takeOverRead() {
    BackgroundLoad::Rows rows;
    std::string error;
    // Waits if the thread is still reading. On failure rows holds what was read before it, and
    // endLoad() gets those along with the error.
    const bool done = loading_->finish(rows, error);
    loading_.reset();
    // The failure names the rows the table holds; -1 when they could not be counted.
    if (!done) loadingRows_ = static_cast<std::int32_t>(std::min<std::int64_t>(rows.counted, INT32_MAX));
    endLoad(std::move(rows.snapshot), std::move(rows.rowIds), error);
    // A watch() call made during the load takes effect here.
    startWatching();
}

std::string SqliteGateway::keyExpression() const {
    return schema_.keyField < 0 ? "rowid" : sqlite::quoteIdentifier(schema_.fieldNames[schema_.keyField]);
}

void SqliteGateway::requireTable() const {
    if (view_)
        fail("Cannot store the change: '" + table_ + "' in '" + path_ +
             "' is a view, which shows rows kept in other tables and cannot store rows of its own.");
}

void SqliteGateway::requireStored() const {
    // A trigger's RAISE(IGNORE) ends the insert without an error and without the row.
    if (sqlite3_changes64(db()) != 1)
        fail("Cannot store the change: table '" + table_ + "' in '" + path_ +
             "' did not take the row; a trigger of the table may refuse it. Nothing was stored.");
}

std::string SqliteGateway::insertSql(const RowValues& values, bool returning) const {
    const auto& names = schema_.fieldNames;
    if (values.size() > names.size())
        fail("InsertRecord got " + std::to_string(values.size()) + " values for " + std::to_string(names.size()) +
             " fields");
    std::string columns;
    std::string marks;
    for (std::size_t f = 0; f < values.size(); ++f) {
        // An absent value leaves its column out, so the database fills in the default or the next
        // ID: x, nothing, z for A, B, C gives ("A", "C") VALUES (?, ?).
        if (!values[f]) continue;
        columns += (columns.empty() ? "" : ", ") + sqlite::quoteIdentifier(names[f]);
        marks += marks.empty() ? "?" : ", ?";
    }
    std::string sql = "INSERT INTO " + sqlite::quoteIdentifier(table_);
    // SQL has no empty column list, so a row without values needs DEFAULT VALUES.
    sql += columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + marks + ")";
    return returning ? sql + WriteSql{names, "rowid"}.returning(schema_.keyField < 0) : sql;
}

std::optional<RowValues> SqliteGateway::storeNew(sqlite::Statement& st, const RowValues& values) {
    int n = 1;
    for (const auto& value : values) {
        if (value) st.bindText(n++, *value);
    }
    const int offset = schema_.keyField < 0 ? 1 : 0;
    auto stored = execute({db(), path_, component_, table_}, st, static_cast<int>(schema_.fieldNames.size()) + offset);
    sqlite3_reset(st.get());
    requireStored();
    if (!stored) fail("The database stored no row.");
    return stored;
}

std::int32_t SqliteGateway::appendStored(RowValues stored) {
    if (schema_.keyField < 0) {
        // Without a key field the first value is the row ID asked for by RETURNING; it moves to
        // rowIds_, so the rest lines up with the fields.
        rowIds_.push_back(idFromKey(stored.front().value_or("")));
        stored.erase(stored.begin());
    }
    return snapshot_.append(cellViews(stored));
}

std::int32_t SqliteGateway::insert(const RowValues& values) {
    requireAllRows();
    refuseIfReplaced();
    requireTable();
    const LockWaitScope waiting(lockWait_);
    sqlite::Statement st(db(), insertSql(values), component_, path_);
    return appendStored(*storeNew(st, values));
}

namespace {

// Rolls back a transaction left open by a failure or a cancel.
class OpenTransaction {
public:
    OpenTransaction(sqlite3* db, const std::string& path, const std::string& component) : db_(db) {
        // IMMEDIATE takes the write lock at the start, so a locked file is reported before the
        // first row instead of midway.
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw componentError(component, sqlite::describeWriteFailure(db_, rc, path));
    }
    ~OpenTransaction() {
        // Autocommit is on again after a commit or after execute() rolled back, and then there is
        // nothing to undo. A failed COMMIT can leave the transaction open, and it ends here too.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit(const std::string& path, const std::string& component) {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw componentError(component, sqlite::describeWriteFailure(db_, rc, path));
    }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;

private:
    sqlite3* db_;
};

// Rows that give the same fields share one statement.
bool sameFieldsGiven(const RowValues& a, const RowValues& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t f = 0; f < a.size(); ++f)
        if (a[f].has_value() != b[f].has_value()) return false;
    return true;
}

constexpr std::size_t kProgressEvery = 1000;

}  // namespace

bool SqliteGateway::insertAll(const RowBatch& rows, const InsertProgress& progress) {
    return insertAllDoing(rows, nullptr, progress);
}

bool SqliteGateway::insertAllWith(const RowBatch& rows, const RowBatch& attachments, const InsertProgress& progress) {
    if (!attachments_) return StorageGateway::insertAllWith(rows, attachments, progress);
    return insertAllDoing(rows, &attachments, progress);
}

bool SqliteGateway::insertAllDoing(const RowBatch& rows, const RowBatch* attachments, const InsertProgress& progress) {
    requireAllRows();
    refuseIfReplaced();
    requireTable();
    if (rows.empty()) return true;
    const LockWaitScope waiting(lockWait_);
    OpenTransaction transaction(db(), path_, component_);
    changelog::ManyInserts logged(db(), table_, keyName(), rows.rowCount());
    if (storedAsGiven(rows)) {
        std::vector<std::int64_t> ids;
        if (!storeAsGiven(rows, ids, progress)) return false;
        if (attachments && !storeNewAttachments(ids, *attachments, progress)) return false;
        logged.finish();
        transaction.commit(path_, component_);
        appendAsGiven(rows, ids, progress);
        return true;
    }
    std::vector<RowValues> stored;
    if (!storeReadingBack(rows, stored, progress)) return false;
    if (attachments) {
        std::vector<std::int64_t> ids;
        for (const RowValues& row : stored)
            ids.push_back(idFromKey(row[static_cast<std::size_t>(schema_.keyField)].value_or("")));
        if (!storeNewAttachments(ids, *attachments, progress)) return false;
    }
    logged.finish();
    transaction.commit(path_, component_);
    for (RowValues& row : stored) appendStored(std::move(row));
    return true;
}

bool SqliteGateway::storeNewAttachments(const std::vector<std::int64_t>& ids, const RowBatch& attachments,
                                        const InsertProgress& progress) {
    assert(attachments_);
    SqliteAttachments::Store store(db(), *attachments_, SqliteAttachments::Store::Rows::New);
    for (std::size_t i = 0; i < ids.size() && i < attachments.rowCount(); ++i) {
        if (!attachments.text(i, 0).empty()) store.put(ids[i], attachments, i);
        if ((i + 1) % kProgressEvery == 0 && progress && !progress(ids.size())) return false;
    }
    return true;
}

bool SqliteGateway::hasAttachments() const {
    return attachments_ && (attachments_->present(db()) || (!view_ && sqlite3_db_readonly(db(), "main") == 0));
}

std::optional<RowAttachment> SqliteGateway::attachment(std::int64_t id) {
    if (!attachments_) return std::nullopt;
    const LockWaitScope waiting(lockWait_);
    return attachments_->read(db(), id);
}

void SqliteGateway::forEachAttachment(const AttachmentVisit& visit) {
    if (!attachments_) return;
    const LockWaitScope waiting(lockWait_);
    attachments_->forEach(db(), visit);
}

void SqliteGateway::storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) {
    if (!attachments_) return StorageGateway::storeAttachments(items);
    if (items.empty()) return;
    refuseIfReplaced();
    const LockWaitScope waiting(lockWait_);
    OpenTransaction transaction(db(), path_, component_);
    {
        SqliteAttachments::Store store(db(), *attachments_);
        for (const auto& [id, attachment] : items) store.put(id, attachment);
    }
    transaction.commit(path_, component_);
}

bool SqliteGateway::storedAsGiven(const RowBatch& rows) const {
    if (rows.fieldCount() != static_cast<int>(schema_.fieldNames.size())) return false;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        for (int f = 0; f < rows.fieldCount(); ++f) {
            const bool given = !rows.isNull(i, f);
            // The key must be left to the database and every other field given, in a column that
            // keeps text. "007" passes in a TEXT column but not in an INTEGER one, where the row
            // has to be read back.
            if (f == schema_.keyField ? given : !given || !keepsText_[static_cast<std::size_t>(f)]) return false;
        }
    }
    return true;
}

// One statement for every row; the batch outlives each step, so its texts
// are bound where they are.
bool SqliteGateway::storeAsGiven(const RowBatch& rows, std::vector<std::int64_t>& ids, const InsertProgress& progress) {
    sqlite::Statement st(db(), insertSql(rows.values(0), false), component_, path_);
    ids.reserve(rows.rowCount());
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        int n = 1;
        for (int f = 0; f < rows.fieldCount(); ++f)
            if (!rows.isNull(i, f)) st.bindTextUnchanged(n++, rows.text(i, f));
        execute({db(), path_, component_, table_}, st, 0);
        sqlite3_reset(st.get());
        requireStored();
        ids.push_back(sqlite3_last_insert_rowid(db()));
        if ((i + 1) % kProgressEvery == 0 && progress && !progress(i + 1)) return false;
    }
    return true;
}

bool SqliteGateway::storeReadingBack(const RowBatch& rows, std::vector<RowValues>& stored,
                                     const InsertProgress& progress) {
    stored.reserve(rows.rowCount());
    std::unique_ptr<sqlite::Statement> st;
    RowValues before;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        RowValues values = rows.values(i);
        if (!st || !sameFieldsGiven(values, before))
            st = std::make_unique<sqlite::Statement>(db(), insertSql(values), component_, path_);
        stored.push_back(*storeNew(*st, values));
        before = std::move(values);
        if ((i + 1) % kProgressEvery == 0 && progress && !progress(i + 1)) return false;
    }
    return true;
}

// Taking a million rows in takes a while: progress is still asked, so the
// window can paint, but the rows are stored and its answer no longer counts.
void SqliteGateway::appendAsGiven(const RowBatch& rows, const std::vector<std::int64_t>& ids,
                                  const InsertProgress& progress) {
    // The longest 64-bit ID, -9223372036854775808, takes 20 characters.
    char digits[24];
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        snapshot_.beginAppend();
        for (int f = 0; f < rows.fieldCount(); ++f) {
            if (f != schema_.keyField) {
                snapshot_.addText(rows.text(i, f));
                continue;
            }
            const char* end = std::to_chars(digits, digits + sizeof digits, ids[i]).ptr;
            snapshot_.addText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        }
        snapshot_.endRow();
        if (schema_.keyField < 0) rowIds_.push_back(ids[i]);
        if ((i + 1) % kProgressEvery == 0 && progress) progress(rows.rowCount());
    }
}

void SqliteGateway::updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) {
    requireAllRows();
    refuseIfReplaced();
    requireTable();
    const LockWaitScope waiting(lockWait_);
    const auto& names = schema_.fieldNames;
    const WriteSql w{names, keyExpression()};
    std::string sql = "UPDATE " + sqlite::quoteIdentifier(table_) + " SET ";
    bool first = true;
    for (std::size_t f = 0; f < names.size(); ++f) {
        if (!assigned[f]) continue;
        sql += (first ? "" : ", ") + sqlite::quoteIdentifier(names[f]) + " = ?";
        first = false;
    }
    sql += w.guard() + w.returning(false);

    sqlite::Statement st(db(), sql, component_, path_);
    int n = 1;
    for (std::size_t f = 0; f < names.size(); ++f) {
        if (assigned[f]) st.bind(n++, values[f]);
    }
    bindGuard(st, n, rowId(row), snapshot_, row);
    const auto stored = execute({db(), path_, component_, table_}, st, static_cast<int>(names.size()));
    if (!stored) refusedByAnother(row, storedRow(rowId(row)));
    snapshot_.replace(row, cellViews(*stored));
}

// Every delete guarded as removeRow's, in one transaction: a row changed
// since refuses them all.
bool SqliteGateway::removeRows(const std::vector<std::int32_t>& rows, const InsertProgress& progress) {
    requireAllRows();
    refuseIfReplaced();
    requireTable();
    if (rows.empty()) return true;
    const LockWaitScope waiting(lockWait_);
    OpenTransaction transaction(db(), path_, component_);
    const WriteSql w{schema_.fieldNames, keyExpression()};
    sqlite::Statement st(db(), "DELETE FROM " + sqlite::quoteIdentifier(table_) + w.guard() + " RETURNING 1",
                         component_, path_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t row = rows[i];
        bindGuard(st, 1, rowId(row), snapshot_, row);
        const bool removed = execute({db(), path_, component_, table_}, st, 1).has_value();
        sqlite3_reset(st.get());
        if (!removed) {
            sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
            refusedByAnother(row, storedRow(rowId(row)));
        }
        if ((i + 1) % kProgressEvery == 0 && progress && !progress(i + 1)) return false;
    }
    transaction.commit(path_, component_);
    for (const std::int32_t row : rows) snapshot_.remove(row);
    return true;
}

void SqliteGateway::removeRow(std::int32_t row) {
    requireAllRows();
    refuseIfReplaced();
    requireTable();
    const LockWaitScope waiting(lockWait_);
    const WriteSql w{schema_.fieldNames, keyExpression()};
    const std::string sql = "DELETE FROM " + sqlite::quoteIdentifier(table_) + w.guard() + " RETURNING 1";
    sqlite::Statement st(db(), sql, component_, path_);
    bindGuard(st, 1, rowId(row), snapshot_, row);
    if (!execute({db(), path_, component_, table_}, st, 1)) refusedByAnother(row, storedRow(rowId(row)));
    snapshot_.remove(row);
}
