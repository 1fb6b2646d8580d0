#include "SqliteAttachments.h"

#include <sqlite3.h>

#include <charconv>

#include "DataError.h"
#include "Query.h"
#include "Sqlite.h"

namespace {

constexpr const char* kColumns = "row_id,key,body,changed_ms";

std::string columnsOf(sqlite3* db, const std::string& table) {
    sqlite::Query q(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info(?) ORDER BY cid)");
    if (!q.get()) return {};
    sqlite3_bind_text(q.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(q.get()) != SQLITE_ROW || sqlite3_column_type(q.get(), 0) == SQLITE_NULL) return {};
    return reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
}

std::string text(sqlite3_stmt* st, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, column));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

RowAttachment attachmentAt(sqlite3_stmt* st, int first) {
    return {text(st, first), text(st, first + 1), sqlite3_column_int64(st, first + 2)};
}

}  // namespace

void SqliteAttachments::fail(const std::string& message) const { throw componentError(names_.component, message); }

bool SqliteAttachments::present(sqlite3* db) const { return columnsOf(db, names_.table) == kColumns; }

std::optional<RowAttachment> SqliteAttachments::read(sqlite3* db, std::int64_t id) const {
    if (!present(db)) return std::nullopt;
    sqlite::Statement st(
        db, "SELECT key, body, changed_ms FROM " + sqlite::quoteIdentifier(names_.table) + " WHERE row_id = ?",
        names_.component, names_.path);
    st.bindInt64(1, id);
    const int rc = st.step();
    if (rc == SQLITE_ROW) return attachmentAt(st.get(), 0);
    if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db, rc, names_.path));
    return std::nullopt;
}

void SqliteAttachments::forEach(sqlite3* db, const StorageGateway::AttachmentVisit& visit) const {
    if (!present(db)) return;
    sqlite::Statement st(
        db, "SELECT row_id, key, body, changed_ms FROM " + sqlite::quoteIdentifier(names_.table) + " ORDER BY row_id",
        names_.component, names_.path);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (!visit(sqlite3_column_int64(st.get(), 0), attachmentAt(st.get(), 1))) return;
    }
    if (rc != SQLITE_DONE) fail(sqlite::describeFailure(db, rc, names_.path));
}

void SqliteAttachments::prepare(sqlite3* db) const {
    const std::string shape = columnsOf(db, names_.table);
    if (shape == kColumns) return;
    if (!shape.empty())
        fail("Cannot store the change: table '" + names_.table + "' in '" + names_.path +
             "' was made by another program for something else; nothing was stored.");
    using sqlite::quoteIdentifier;
    const std::string table = quoteIdentifier(names_.table);
    const std::string sql =
        "CREATE TABLE " + table +
        " (row_id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, body TEXT NOT NULL, changed_ms INTEGER NOT NULL);"
        "CREATE TRIGGER IF NOT EXISTS " +
        quoteIdentifier(names_.table + "_follow") + " AFTER DELETE ON " + quoteIdentifier(names_.rows) +
        " BEGIN DELETE FROM " + table + " WHERE row_id = OLD." + quoteIdentifier(names_.key) + "; END;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sqlite::describeWriteFailure(db, sqlite3_errcode(db), names_.path));
}

struct SqliteAttachments::Store::Statement : sqlite::Statement {
    using sqlite::Statement::Statement;
};

SqliteAttachments::Store::Store(sqlite3* db, const SqliteAttachments& owner, Rows rows) : db_(db), owner_(owner) {
    owner.prepare(db);
    const auto& n = owner.names_;
    const std::string table = sqlite::quoteIdentifier(n.table);
    // Rows just stored have no attachment yet. Others only when they are
    // there: an attachment left by a row gone would belong to whichever row
    // takes its ID next.
    const std::string sql =
        rows == Rows::New ? "INSERT INTO " + table + " (row_id, key, body, changed_ms) VALUES (?1, ?2, ?3, ?4)"
                          : "INSERT INTO " + table +
                                " (row_id, key, body, changed_ms) SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM " +
                                sqlite::quoteIdentifier(n.rows) + " WHERE " + sqlite::quoteIdentifier(n.key) +
                                " = ?1) ON CONFLICT (row_id) DO UPDATE SET key = excluded.key, body = excluded.body, "
                                "changed_ms = excluded.changed_ms";
    st_ = std::make_unique<Statement>(db, sql, n.component, n.path);
}

SqliteAttachments::Store::~Store() = default;

void SqliteAttachments::Store::put(std::int64_t id, const RowAttachment& attachment) {
    putCells(id, attachment.key, attachment.body, attachment.changedMs);
}

void SqliteAttachments::Store::put(std::int64_t id, const RowBatch& attachments, std::size_t row) {
    const std::string_view changed = attachments.text(row, 2);
    std::int64_t ms = 0;
    std::from_chars(changed.data(), changed.data() + changed.size(), ms);
    putCells(id, attachments.text(row, 0), attachments.text(row, 1), ms);
}

void SqliteAttachments::Store::putCells(std::int64_t id, std::string_view key, std::string_view body,
                                        std::int64_t changedMs) {
    st_->bindInt64(1, id);
    st_->bindTextUnchanged(2, key);
    st_->bindTextUnchanged(3, body);
    st_->bindInt64(4, changedMs);
    const int rc = st_->step();
    const int extended = sqlite3_extended_errcode(db_);
    sqlite3_reset(st_->get());
    if (rc == SQLITE_DONE) return;
    const auto& n = owner_.names_;
    if (extended == SQLITE_CONSTRAINT_UNIQUE)
        owner_.fail("Cannot store the change: '" + std::string(key) + "' in '" + n.path +
                    "' belongs to another row already; nothing was stored.");
    owner_.fail(sqlite::describeWriteFailure(db_, rc, n.path));
}
