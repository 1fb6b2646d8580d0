#include "PostgresGateway.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "DataError.h"
#include "FilterExpression.h"
#include "BackgroundAttempt.h"
#include "PgCopyReader.h"

namespace {

using Params = std::vector<std::optional<std::string>>;

// A NULL and an empty text look the same here; code that must tell them apart asks PQgetisnull
// first, as serverRow does.
std::string cell(const PGresult* r, int row, int column) {
    return pq().PQgetisnull(r, row, column) ? std::string() : std::string(pq().PQgetvalue(r, row, column));
}

bool isWholeNumberType(const std::string& type) { return type == "smallint" || type == "integer" || type == "bigint"; }

// Types whose binary form is their text.
bool isTextType(const std::string& type) {
    return type == "text" || type == "character varying" || type == "character" || type == "name";
}

// A stored row as the server returned it (RETURNING), for the snapshot.
std::vector<std::optional<std::string_view>> returnedRow(const PGresult* r, int columns) {
    // The views point into the result's own memory, so the PGresult must outlive them. Row 0 is
    // read without a check: callers look at PQntuples first.
    std::vector<std::optional<std::string_view>> out;
    for (int c = 0; c < columns; ++c) {
        if (pq().PQgetisnull(r, 0, c))
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(
                std::string_view(pq().PQgetvalue(r, 0, c), static_cast<std::size_t>(pq().PQgetlength(r, 0, c))));
    }
    return out;
}

// A table of more rows than this is read on a thread of its own (the
// server's estimate; bigger than kReadInBackgroundBytes where it has none
// yet), after the first kFirstRows.
constexpr std::int64_t kReadInBackgroundFrom = 50000;
constexpr std::int64_t kReadInBackgroundBytes = std::int64_t{8} << 20;
constexpr int kFirstRows = 2000;
// Rows deleted by one statement: the server's announcement names up to 500.
constexpr std::size_t kRemovedPerStatement = 500;

}  // namespace

namespace {
// The channel setup.sql's triggers announce on.
constexpr const char* kChangesChannel = "table1_changes";
// How long opening waits for the listener before reading without it (it then reads again once in place).
constexpr int kListenerWaitMs = 2000;
}  // namespace

PostgresGateway::PostgresGateway(std::shared_ptr<PgSession> session, const TableRequest& request)
    : GatewayBase(request), session_(std::move(session)) {
    // Only a program that takes changes in on its own thread hears them.
    if (session_->waits().postsToOwnerThread()) listen();
    // One read-only transaction: schema and rows are one state of the table.
    session_->run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, component_, "read table '" + table_ + "'");
    try {
        const std::string oid = findTable();
        readSchema(oid, request.requiredFields);
        if (!request.attachments.empty())
            attachments_.emplace(
                session_, PgAttachmentTable::Names{component_, request.attachments, table_, quotedTable_, keyName()});
        if (listener_)
            listener_->setReads(
                {"SELECT " + selectList() + " FROM " + quotedTable_ + " WHERE " + keyName() + " = ANY($1::int8[])",
                 "SELECT " + selectList() + " FROM " + quotedTable_ + " ORDER BY " + keyName(),
                 static_cast<int>(schema_.fieldNames.size()), schema_.keyField});
        const TableSize size = tableSize();
        const bool big = size.rows > kReadInBackgroundFrom || (size.rows == 0 && size.bytes > kReadInBackgroundBytes);
        if (!big || request.wholeTableAtOnce || !startReadingBeside(size, request.loaded)) readRows(size);
        session_->run("COMMIT", {}, component_, "read table '" + table_ + "'");
    } catch (...) {
        if (pq().PQstatus(session_->handle()) == CONNECTION_OK &&
            pq().PQtransactionStatus(session_->handle()) != PQTRANS_IDLE) {
            try {
                session_->run("ROLLBACK", {}, component_, "end the read");
            } catch (const EDatabaseError&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
}

void PostgresGateway::refresh() {
    requireAllRows();
    // Taken before the transaction opens, so the stamp cannot claim a newer state than the rows
    // really have.
    const std::uint64_t readAt = writeClock();
    // readRows fills the snapshot: the one shown is put back after it.
    Snapshot shown = std::move(snapshot_);
    try {
        session_->run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, component_, "read table '" + table_ + "'");
        readRows(tableSize());
        session_->run("COMMIT", {}, component_, "read table '" + table_ + "'");
    } catch (...) {
        // Puts the old rows back before anything else, so a failed refresh leaves the table on
        // show as it was.
        snapshot_ = std::move(shown);
        rollbackUnfinished();
        throw;
    }
    // One step takes the fresh rows out and puts the shown ones back. The fresh ones then go
    // through the same queue as a whole table from the listener, so rows do not change under code
    // that is using them now.
    Snapshot fresh = std::exchange(snapshot_, std::move(shown));
    queueWholeTable(std::move(fresh), {}, readAt);
}

// The sink's callbacks hold this, so the listener goes first, while the members they touch still
// exist.
PostgresGateway::~PostgresGateway() { listener_.reset(); }

void PostgresGateway::listen() {
    PgListener::Sink sink;
    sink.readBegins = [this] { return writeClock(); };
    sink.changes = [this](std::vector<PgListener::Row> rows, std::uint64_t readAt) {
        heard_ = true;
        std::vector<RowChange> changes;
        changes.reserve(rows.size());
        for (auto& row : rows) changes.push_back({row.id, std::move(row.values), readAt});
        queueChanges(std::move(changes));
    };
    sink.wholeTable = [this](Snapshot rows, std::uint64_t readAt) {
        heard_ = true;
        queueWholeTable(std::move(rows), {}, readAt);
    };
    listener_ = std::make_unique<PgListener>(session_->info(), kChangesChannel, std::move(sink));
    // The program's own attempt holds the window no longer than a wait without a box.
    listener_->waitListening(BackgroundAttempt::active() ? kProgressBoxDelayMs : kListenerWaitMs);
    listener_->tableReadBegins();
}

void PostgresGateway::watch(std::function<void()> waiting) {
    // Set first, with heard_ tested afterwards: a change that comes in between is announced twice
    // at worst, while the other order could miss it.
    setChangesWaiting(waiting);
    // Changes that came in while the table was being opened wait already.
    if (waiting && heard_) waiting();
}

void PostgresGateway::requireServer() {
    try {
        session_->ensureAlive();
    } catch (const EDatabaseError& e) {
        std::string why = e.what();
        // Cuts through the first colon and space, which drops the component prefix that
        // ensureAlive put there; the text goes into the middle of a new message.
        if (const auto colon = why.find(": "); colon != std::string::npos) why.erase(0, colon + 2);
        fail("Working offline: " + session_->server() +
             " cannot be reached, so nothing was stored. The program connects again by itself; try again once "
             "it is back. " +
             why);
    }
}

// Tries the name as spelled, then in lower case, since PostgreSQL folds unquoted names: "Table1"
// finds a table Table1, or failing that table1. to_regclass gives NULL for an unknown name instead
// of an error, so a missing table gets the message below.
std::string PostgresGateway::findTable() {
    const PgResult r =
        session_->run("SELECT coalesce(to_regclass(quote_ident($1)), to_regclass(quote_ident(lower($1))))::oid::text",
                      {table_}, component_, "look up table '" + table_ + "'");
    if (pq().PQntuples(r.get()) != 1 || pq().PQgetisnull(r.get(), 0, 0))
        fail("Table '" + table_ + "' not found on " + session_->location() + ".");
    return cell(r.get(), 0, 0);
}

void PostgresGateway::readSchema(const std::string& oid, const std::vector<std::string>& requiredFields) {
    // Column numbers above 0 leave out the system columns. The key test wants a primary key of a
    // single column, and indkey counts from 0; a table keyed on two columns therefore gets no key
    // field and is refused further down.
    const PgResult r = session_->run(
        "SELECT a.attname, format_type(a.atttypid, NULL), "
        "       EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
        "               AND i.indnkeyatts = 1 AND i.indkey[0] = a.attnum), "
        "       (SELECT relname FROM pg_class WHERE oid = a.attrelid) "
        "FROM pg_attribute a WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY a.attnum",
        {oid}, component_, "read the fields of table '" + table_ + "'");
    const int columns = pq().PQntuples(r.get());
    if (columns == 0) fail("Table '" + table_ + "' on " + session_->location() + " has no fields.");
    // Uses the name as the catalog spells it, not as it was asked for: a request for Table1
    // answered by table1 must be quoted as "table1", or later statements would not find it.
    quotedTable_ = quoteIdentifier(cell(r.get(), 0, 3));
    schema_ = TableSchema{};
    fieldTypeNames_.clear();
    for (int c = 0; c < columns; ++c) {
        const std::string name = cell(r.get(), c, 0);
        const std::string type = cell(r.get(), c, 1);
        // A text primary key does not count, because row ids are handled as 64-bit integers and
        // the key is cast to int8 in the statements.
        if (cell(r.get(), c, 2) == "t" && isWholeNumberType(type)) schema_.keyField = c;
        schema_.fieldNames.push_back(name);
        fieldTypeNames_.push_back(type);
        schema_.fieldTypes.push_back(isWholeNumberType(type) ? TFieldType::Integer : TFieldType::Text);
    }
    for (const auto& required : requiredFields) {
        // Letter case is ignored, so a required field "id" is met by a column "ID".
        const bool present =
            std::any_of(schema_.fieldNames.begin(), schema_.fieldNames.end(),
                        [&](const std::string& n) { return filter::foldCase(n) == filter::foldCase(required); });
        if (!present)
            fail("Field '" + required + "' not found in table '" + table_ + "' on " + session_->location() + ".");
    }
    // Without a key a row cannot be found again safely for a write.
    if (schema_.keyField < 0)
        fail("Table '" + table_ + "' on " + session_->location() +
             " has no whole-number primary key (an identity column such as ID); the program needs one.");
}

std::string PostgresGateway::selectList() const {
    std::string list;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        list += f ? ", " : "";
        // The cast must match the one in guard(), which compares the server's text of a field with
        // the text kept in the snapshot.
        list += quoteIdentifier(schema_.fieldNames[f]) + "::text";
    }
    return list;
}

PostgresGateway::CopyPlan PostgresGateway::copyPlan() const {
    // The table form of COPY reads the storage in order without casts; it
    // serves when every field but the key already travels as text.
    CopyPlan plan;
    std::string columns, names;
    bool plain = true;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        const bool key = static_cast<int>(f) == schema_.keyField;
        const std::string name = quoteIdentifier(schema_.fieldNames[f]);
        columns += (f ? ", " : "") + name + (key ? "::int8" : "::text");
        names += (f ? ", " : "") + name;
        // One other field that is not text rules out the table form: ID integer, Name text passes,
        // while adding Age integer makes it a query with casts. The table form cannot cast, so the
        // key then arrives in its own width, 4 bytes for an integer, and as 8 bytes from the query
        // form; the reader has to take both.
        plain = plain && (key || isTextType(fieldTypeNames_[f]));
    }
    // A big table's scan may start where another client's scan is, and
    // wrap around; from the start it comes in storage order.
    plan.settings.push_back("SET LOCAL synchronize_seqscans = off");
    if (plain) {
        plan.copySql = "COPY " + quotedTable_ + " (" + names + ") TO STDOUT (FORMAT binary)";
    } else {
        // A parallel scan would hand the rows over in any order.
        plan.settings.push_back("SET LOCAL max_parallel_workers_per_gather = 0");
        plan.copySql = "COPY (SELECT " + columns + " FROM " + quotedTable_ + ") TO STDOUT (FORMAT binary)";
    }
    // The same text as the COPY's: a text type's binary form is its output.
    std::string first;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        const bool key = static_cast<int>(f) == schema_.keyField;
        const std::string name = quoteIdentifier(schema_.fieldNames[f]);
        first += (f ? ", " : "") + name + (key ? "::int8" : plain ? "" : "::text");
    }
    // By the table's key, not the cast column of the same name: its index serves.
    plan.firstRowsSql = "SELECT " + first + " FROM " + quotedTable_ + " ORDER BY " + quotedTable_ + "." + keyName() +
                        " LIMIT " + std::to_string(kFirstRows);
    return plan;
}

// The row figure is an estimate left by the last VACUUM or ANALYZE, and a negative one, meaning
// not known yet, becomes 0. It may size arrays and choose how to read, but must not be taken for a
// row count. The byte figure leaves out indexes.
PostgresGateway::TableSize PostgresGateway::tableSize() {
    const PgResult size =
        session_->run("SELECT greatest(reltuples, 0)::int8, pg_table_size(oid) FROM pg_class WHERE oid = $1::regclass",
                      {quotedTable_}, component_, "read table '" + table_ + "'");
    if (pq().PQntuples(size.get()) != 1) return {};
    return {std::stoll(cell(size.get(), 0, 0)), std::stoll(cell(size.get(), 0, 1))};
}

void PostgresGateway::readRows(const TableSize& size) {
    const std::string doing = "read table '" + table_ + "'";
    const CopyPlan plan = copyPlan();
    // SET LOCAL lasts until the transaction ends and has no effect outside one, so the caller must
    // have sent BEGIN. It also means that other tables on this session do not inherit the
    // settings.
    for (const std::string& sql : plan.settings) session_->run(sql, {}, component_, doing);
    // The server's estimate sizes the arrays once; trim() gives back the rest.
    const int fieldCount = static_cast<int>(schema_.fieldNames.size());
    snapshot_ = Snapshot(fieldCount);
    snapshot_.reserve(static_cast<std::size_t>(size.bytes), static_cast<std::size_t>(size.rows));

    PgCopyReader reader(snapshot_, fieldCount, schema_.keyField);
    try {
        session_->copyOut(plan.copySql, component_, doing, [&](const char* data, int bytes) {
            reader.feed(std::string_view(data, static_cast<std::size_t>(bytes)));
        });
        // A normal return from copyOut is not enough: the reader must have reached the end of the
        // data, or a shortened table would pass for a whole one.
        if (!reader.finished()) fail("The rows of table '" + table_ + "' ended early.");
    } catch (const EDatabaseError& e) {
        snapshot_ = Snapshot();
        const std::string what = e.what();
        // Messages from copyOut already begin with the component and are passed on as they are;
        // one from the reader may not, and goes through fail() instead.
        if (what.rfind(component_ + ": ", 0) == 0) throw;
        fail(what);
    }
    reader.keepWhatCame();
    snapshot_.trim();
}

bool PostgresGateway::startReadingBeside(const TableSize& size, std::function<void()> ended) {
    const std::string doing = "read table '" + table_ + "'";
    const CopyPlan copy = copyPlan();
    PgBackgroundLoad::Plan plan{session_->info(),
                                session_->timeoutMs(),
                                cell(session_->run("SELECT pg_export_snapshot()", {}, component_, doing).get(), 0, 0),
                                copy.settings,
                                copy.copySql,
                                doing,
                                static_cast<int>(schema_.fieldNames.size()),
                                schema_.keyField,
                                static_cast<std::size_t>(size.rows),
                                static_cast<std::size_t>(size.bytes),
                                std::move(ended)};
    auto load = std::make_unique<PgBackgroundLoad>(std::move(plan));
    // While the thread connects: the rows known from above and the first
    // screens of the same state. With a key that is the span of its values
    // (two index look-ups): a count reads every row before the window shows.
    session_->run("SET LOCAL max_parallel_workers_per_gather = 0", {}, component_, doing);
    const std::string countSql =
        schema_.keyField >= 0 && schema_.fieldTypes[static_cast<std::size_t>(schema_.keyField)] == TFieldType::Integer
            ? "SELECT coalesce(max(" + keyName() + ") - min(" + keyName() + ") + 1, 0) FROM " + quotedTable_
            : "SELECT count(*) FROM " + quotedTable_;
    const PgResult count = session_->run(countSql, {}, component_, doing);
    const PgResult first = session_->run(copy.firstRowsSql, {}, component_, doing);
    try {
        // The snapshot lives as long as this transaction: it ends once the thread has it.
        if (!load->awaitStarted(session_->timeoutMs())) return false;
    } catch (const EDatabaseError&) {
        // No second connection (the server's limit, say): everything now, as for a small table.
        return false;
    }
    snapshot_ = Snapshot(static_cast<int>(schema_.fieldNames.size()));
    for (int row = 0; row < pq().PQntuples(first.get()); ++row) {
        snapshot_.beginAppend();
        for (int f = 0; f < snapshot_.fieldCount(); ++f) {
            if (pq().PQgetisnull(first.get(), row, f))
                snapshot_.addNull();
            else
                snapshot_.addText(std::string_view(pq().PQgetvalue(first.get(), row, f),
                                                   static_cast<std::size_t>(pq().PQgetlength(first.get(), row, f))));
        }
        snapshot_.endRow();
    }
    loadingRows_ = static_cast<std::int32_t>(std::stoll(cell(count.get(), 0, 0)));
    loading_ = std::move(load);
    load_.phase = LoadState::Phase::Loading;
    return true;
}

void PostgresGateway::takeOverRead() {
    Snapshot rows;
    std::string error;
    loading_->finish(rows, error);
    // Dropped before endLoad runs, so nothing called from there finds a reader that has already
    // finished.
    loading_.reset();
    endLoad(std::move(rows), {}, error);
}

void PostgresGateway::checkText(const RowValues& values) const {
    // libpq passes text parameters as C strings: a NUL would cut the value short.
    for (std::size_t f = 0; f < values.size(); ++f) {
        if (values[f] && values[f]->find('\0') != std::string::npos)
            fail("Field '" + schema_.fieldNames[f] + "' holds a NUL character, which " + session_->location() +
                 " cannot store; nothing was stored.");
    }
}

// Builds a WHERE clause that matches the row only if it still holds what the snapshot shows; zero
// rows back then means someone else changed or deleted it. firstParam must be one more than the
// parameters already in params, since the values are appended there. With two fields being set it
// is 3: the key becomes $3 and the other fields $4, $5 and so on.
std::string PostgresGateway::guard(int firstParam, std::int32_t row, Params& params) const {
    int n = firstParam;
    std::string sql = " WHERE " + keyName() + " = $" + std::to_string(n++) + "::int8";
    params.push_back(std::to_string(rowId(row)));
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        if (static_cast<int>(f) == schema_.keyField) continue;
        // IS NOT DISTINCT FROM counts two NULLs as equal; with a plain = a row holding a NULL
        // would not match and could not be changed.
        sql += " AND " + quoteIdentifier(schema_.fieldNames[f]) + "::text IS NOT DISTINCT FROM $" +
               std::to_string(n++) + "::text";
        const int field = static_cast<int>(f);
        if (snapshot_.isNull(row, field))
            params.emplace_back(std::nullopt);
        else
            params.emplace_back(std::string(snapshot_.text(row, field)));
    }
    return sql;
}

// Needs a key field of 0 or more, which readSchema makes sure of before statements are built.
std::string PostgresGateway::keyName() const {
    return quoteIdentifier(schema_.fieldNames[static_cast<std::size_t>(schema_.keyField)]);
}

std::optional<RowValues> PostgresGateway::serverRow(std::int64_t id, const std::string& doing) {
    const PgResult r =
        session_->run("SELECT " + selectList() + " FROM " + quotedTable_ + " WHERE " + keyName() + " = $1::int8",
                      {std::to_string(id)}, component_, doing);
    // Two kinds of nullopt: for the whole result it means that the row is gone, for a value inside
    // it that the field is NULL.
    if (pq().PQntuples(r.get()) != 1) return std::nullopt;
    RowValues row;
    for (int c = 0; c < pq().PQnfields(r.get()); ++c)
        row.push_back(pq().PQgetisnull(r.get(), 0, c) ? std::nullopt : std::optional<std::string>(cell(r.get(), 0, c)));
    return row;
}

void PostgresGateway::conflict(std::int32_t row) {
    // Tell a changed row from a deleted one: the user's next step differs.
    refusedByAnother(row, serverRow(rowId(row), "look at the row again"));
}

std::int64_t PostgresGateway::highestId() const {
    // Starting from 0 gives an empty table 0, so outcomeRow then looks at ids from 1 up.
    std::int64_t highest = 0;
    for (std::int32_t row = 0; row < snapshot_.rowCount(); ++row) highest = std::max(highest, rowId(row));
    return highest;
}

// Runs one changing statement. The connection is checked first, so a dropped one is noticed before
// anything is sent. If an earlier write is still open, settleEarlierWrite reports on it and the
// new statement is not run.
void PostgresGateway::write(const std::function<void()>& statement, Unsettled what) {
    requireServer();
    settleEarlierWrite();
    session_->takeUnsettledBackend();  // only this statement's counts
    try {
        statement();
    } catch (const EDatabaseError&) {
        // A plain refusal by the server, such as a broken constraint, names no process and leaves
        // nothing to settle. When the connection was lost before the answer, what was sent is kept
        // for the next write to look into.
        if (const auto backend = session_->takeUnsettledBackend()) {
            what.backend = *backend;
            // Looked up only now: a walk over every row for each insert would cost more than the insert.
            if (what.kind == Unsettled::Kind::Insert) what.id = highestId();
            unsettled_ = std::move(what);
        }
        throw;
    }
}

std::optional<RowValues> PostgresGateway::outcomeRow(const Unsettled& w, const std::string& doing) {
    if (w.kind != Unsettled::Kind::Insert) return serverRow(w.id, doing);
    // A new row has no ID yet to look for: the first one after those known holding what was sent.
    Params params{std::to_string(w.id)};
    std::string sql = "SELECT " + selectList() + " FROM " + quotedTable_ + " WHERE " + keyName() + " > $1::int8";
    for (std::size_t f = 0; f < w.sent.size() && f < schema_.fieldNames.size(); ++f) {
        // Fields without a value were left out of the INSERT, so the server may have filled them
        // with defaults; they cannot be compared.
        if (!w.sent[f]) continue;
        params.push_back(w.sent[f]);
        sql += " AND " + quoteIdentifier(schema_.fieldNames[f]) + "::text = $" + std::to_string(params.size());
    }
    const PgResult r = session_->run(sql + " ORDER BY " + keyName() + " LIMIT 1", params, component_, doing);
    if (pq().PQntuples(r.get()) != 1) return std::nullopt;
    // Empty on purpose: for an insert the caller asks whether a row was found, not what is in it.
    return RowValues{};
}

void PostgresGateway::settleEarlierWrite() {
    if (!unsettled_) return;
    const Unsettled w = *unsettled_;
    using Kind = Unsettled::Kind;
    const std::string doing = "find out whether the earlier change was stored";
    // While the old process is alive it may still commit, so a look at the row now would prove
    // nothing.
    if (!session_->backendEnded(w.backend, component_, doing))
        fail(
            "The server is still at work on the earlier change that it did not confirm, so whether it was stored "
            "is still not known; nothing else was done. Try again in a moment.");
    const auto now = outcomeRow(w, doing);
    // Cleared after the lookup has succeeded: if that throws, the question stays open and the next
    // write asks again.
    unsettled_.reset();
    // The row may have moved or gone in the snapshot since, so its position counts only if it
    // still carries the same id. The range is tested before rowId uses the index.
    const bool known = w.kind != Kind::Insert && w.row >= 0 && w.row < snapshot_.rowCount() && rowId(w.row) == w.id;
    if (known && now) snapshot_.replace(w.row, cellViews(*now));
    const std::string earlier = w.kind == Kind::Insert   ? "The new contact that the server did not confirm earlier "
                                : w.kind == Kind::Delete ? "The deletion that the server did not confirm earlier "
                                                         : "The change that the server did not confirm earlier ";
    // Say an update set Name from Ann to Anna. Anna on the server means stored, Ann means not
    // stored, no row means deleted by another user, and Bob means changed by another user. For a
    // deletion, a missing row is the success.
    std::string outcome;
    if (w.kind == Kind::Insert)
        outcome = now ? "was stored after all; it shows once the program is restarted." : "was not stored.";
    else if (w.kind == Kind::Delete ? !now : now == w.sent)
        outcome = "was stored after all.";
    else if (now == w.before)
        outcome = "was not stored; the row is as it was.";
    else if (!now)
        outcome = "was not stored: another user deleted the row.";
    else
        outcome = "was not stored as sent: another user changed the row meanwhile.";
    if (w.kind == Kind::Delete && !now)
        outcome += " The row shows until the program is restarted.";
    else if (known && now)
        outcome += " The row now shows what the server holds.";
    // Ends in an error even when the earlier change was stored, so the caller's new statement is
    // not sent. unsettled_ is empty by now, and the next attempt goes ahead.
    fail(earlier + outcome + " Nothing else was done; do your next change again.");
}

std::string PostgresGateway::insertSql(const RowValues& values, Params& params) const {
    checkText(values);
    std::string columns, marks;
    for (std::size_t f = 0; f < values.size() && f < schema_.fieldNames.size(); ++f) {
        // Leaving the column out lets its default apply, an identity key above all. Of four fields
        // with values in the second and fourth, those two are named and marked $1, $2.
        if (!values[f]) continue;
        columns += (columns.empty() ? "" : ", ") + quoteIdentifier(schema_.fieldNames[f]);
        params.push_back(values[f]);
        marks += (marks.empty() ? "$" : ", $") + std::to_string(params.size());
    }
    std::string sql = "INSERT INTO " + quotedTable_;
    // SQL does not accept an empty column list, so a row without values needs its own form.
    sql += columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + marks + ")";
    // Brings back the row as stored, with the new id, the defaults and what triggers changed, so
    // the snapshot need not guess them.
    return sql + " RETURNING " + selectList();
}

std::int32_t PostgresGateway::insert(const RowValues& values) {
    requireAllRows();
    Params params;
    const std::string sql = insertSql(values, params);
    PgResult r;
    // Id 0 and row -1 stand for a row not known yet; write() puts in the highest known id if the
    // outcome stays open.
    write(
        [&] {
            r = session_->run(sql, params, component_, "store the new row in table '" + table_ + "'",
                              PgSession::Effect::Writes);
        },
        Unsettled{Unsettled::Kind::Insert, 0, -1, {}, values});
    if (pq().PQntuples(r.get()) != 1) fail("The server stored no row.");
    return snapshot_.append(returnedRow(r.get(), pq().PQnfields(r.get())));
}

// Called from handlers that rethrow, so a database error in here is swallowed. Does nothing on a
// lost connection or outside a transaction.
void PostgresGateway::rollbackUnfinished() {
    if (pq().PQstatus(session_->handle()) != CONNECTION_OK ||
        pq().PQtransactionStatus(session_->handle()) == PQTRANS_IDLE)
        return;
    try {
        session_->run("ROLLBACK", {}, component_, "undo the unfinished rows");
    } catch (const EDatabaseError&) {
        // The first failure is the one to report.
    }
}

bool PostgresGateway::inOneTransaction(const std::string& doing, const BatchLoss& loss,
                                       const std::function<bool()>& body) {
    // Every statement counts as a write: none is tried again on a new
    // connection, where it would run outside the transaction.
    constexpr auto kWrites = PgSession::Effect::Writes;
    session_->takeUnsettledBackend();  // only this batch's counts
    try {
        session_->run("BEGIN", {}, component_, doing, kWrites);
        if (!body()) {
            session_->run("ROLLBACK", {}, component_, doing, kWrites);
            return false;
        }
        session_->takeUnsettledBackend();
        try {
            session_->run("COMMIT", {}, component_, doing, kWrites);
        } catch (const EDatabaseError&) {
            if (session_->takeUnsettledBackend()) fail(loss.unconfirmed);
            throw;
        }
    } catch (const EDatabaseError&) {
        // Without its COMMIT the server keeps nothing of it, answered or not.
        if (session_->takeUnsettledBackend()) fail(loss.beforeCommit);
        rollbackUnfinished();
        throw;
    } catch (...) {
        rollbackUnfinished();
        throw;
    }
    return true;
}

bool PostgresGateway::insertAll(const RowBatch& rows, const InsertProgress& progress) {
    return storeNewRows(rows, nullptr, progress);
}

bool PostgresGateway::insertAllWith(const RowBatch& rows, const RowBatch& attachmentRows,
                                    const InsertProgress& progress) {
    std::vector<RowAttachment> attachments;
    attachments.reserve(attachmentRows.rowCount());
    for (std::size_t i = 0; i < attachmentRows.rowCount(); ++i) attachments.push_back(attachmentAt(attachmentRows, i));
    const bool any =
        std::any_of(attachments.begin(), attachments.end(), [](const RowAttachment& a) { return !a.key.empty(); });
    if (any && !rows.empty()) writableAttachments();  // refused before any row is stored
    return storeNewRows(rows, any ? &attachments : nullptr, progress);
}

bool PostgresGateway::storeNewRows(const RowBatch& rows, const std::vector<RowAttachment>* attachments,
                                   const InsertProgress& progress) {
    if (rows.empty()) return true;
    requireServer();
    requireAllRows();
    settleEarlierWrite();
    const std::string doing = "store the new rows in table '" + table_ + "'";
    const BatchLoss loss{
        "The server did not answer while the new rows were being stored, and the connection was closed before they "
        "were committed; none of them was stored.",
        "The server did not confirm the " + std::to_string(rows.rowCount()) +
            " new rows, so whether they were stored is not known. Restart the program and look at the contacts "
            "before storing them again, or they may be there twice."};
    std::vector<RowValues> stored;
    stored.reserve(rows.rowCount());
    const bool done = inOneTransaction(doing, loss, [&] {
        for (std::size_t i = 0; i < rows.rowCount(); ++i) {
            Params params;
            const std::string sql = insertSql(rows.values(i), params);
            const PgResult r = session_->run(sql, params, component_, doing, PgSession::Effect::Writes);
            if (pq().PQntuples(r.get()) != 1) fail("The server stored no row.");
            RowValues& row = stored.emplace_back();
            for (const auto& cell : returnedRow(r.get(), pq().PQnfields(r.get())))
                row.push_back(cell ? std::optional<std::string>(*cell) : std::nullopt);
            if ((i + 1) % 1000 == 0 && progress && !progress(i + 1)) return false;
        }
        if (!attachments) return true;
        PgAttachmentTable::Items items;
        for (std::size_t i = 0; i < attachments->size() && i < stored.size(); ++i) {
            if ((*attachments)[i].key.empty()) continue;
            const auto& key = stored[i][static_cast<std::size_t>(schema_.keyField)];
            items.emplace_back(idFromKey(key ? *key : std::string()), (*attachments)[i]);
        }
        writableAttachments().store(items, doing);
        return true;
    });
    if (!done) return false;
    for (const RowValues& row : stored) snapshot_.append(cellViews(row));
    return true;
}

bool PostgresGateway::removeRows(const std::vector<std::int32_t>& rowsGiven, const InsertProgress& progress) {
    std::vector<std::int32_t> rows = rowsGiven;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return true;
    requireServer();
    requireAllRows();
    settleEarlierWrite();
    for (const std::int32_t row : rows) {
        assert(row >= 0 && row < snapshot_.rowCount());
        // Taken away by another user's change already shown.
        if (!snapshot_.live(row)) fail(changedElsewhere(true));
    }
    const std::string doing = "delete the rows from table '" + table_ + "'";
    const BatchLoss loss{
        "The server did not answer while the rows were being deleted, and the connection was closed before the "
        "deletion was committed; none of them was deleted.",
        "The server did not confirm the deletion of " + std::to_string(rows.size()) +
            " rows, so whether they were deleted is not known. Restart the program and look at the contacts before "
            "deleting them again."};
    std::optional<std::int32_t> refused;
    const bool done = inOneTransaction(doing, loss, [&] {
        for (std::size_t begin = 0; begin < rows.size();) {
            const std::size_t end = std::min(rows.size(), begin + kRemovedPerStatement);
            refused = deleteGuarded(rows, begin, end, doing);
            if (refused || (end % 1000 == 0 && progress && !progress(end))) return false;
            begin = end;
        }
        return true;
    });
    // Rolled back: the row that refused it is read again and named.
    if (refused) conflict(*refused);
    if (!done) return false;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{removalStored_};
    removalStored_ = true;
    for (const std::int32_t row : rows) remove(row);
    return true;
}

std::optional<std::int32_t> PostgresGateway::deleteGuarded(const std::vector<std::int32_t>& rows, std::size_t begin,
                                                           std::size_t end, const std::string& doing) {
    // The rows travel as one array per field; each must still hold what the snapshot shows.
    std::vector<std::int64_t> ids;
    for (std::size_t i = begin; i < end; ++i) ids.push_back(rowId(rows[i]));
    Params params{numberArrayLiteral(ids)};
    std::string arrays = "$1::int8[]", columns = "id", matches = "t." + keyName() + " = v.id";
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        if (static_cast<int>(f) == schema_.keyField) continue;
        std::vector<std::optional<std::string_view>> cells;
        for (std::size_t i = begin; i < end; ++i) {
            const int field = static_cast<int>(f);
            if (snapshot_.isNull(rows[i], field))
                cells.emplace_back(std::nullopt);
            else
                cells.emplace_back(snapshot_.text(rows[i], field));
        }
        params.push_back(textArrayLiteral(cells));
        const std::string n = std::to_string(params.size());
        arrays += ", $" + n + "::text[]";
        columns += ", f" + n;
        matches += " AND t." + quoteIdentifier(schema_.fieldNames[f]) + "::text IS NOT DISTINCT FROM v.f" + n;
    }
    const PgResult r = session_->run("DELETE FROM " + quotedTable_ + " AS t USING unnest(" + arrays + ") AS v(" +
                                         columns + ") WHERE " + matches + " RETURNING t." + keyName() + "::int8",
                                     params, component_, doing, PgSession::Effect::Writes);
    const int deleted = pq().PQntuples(r.get());
    if (static_cast<std::size_t>(deleted) == ids.size()) return std::nullopt;
    std::unordered_set<std::int64_t> gone;
    for (int row = 0; row < deleted; ++row) gone.insert(std::stoll(cell(r.get(), row, 0)));
    for (std::size_t i = begin; i < end; ++i)
        if (!gone.count(ids[i - begin])) return rows[i];
    return std::nullopt;
}

PgAttachmentTable& PostgresGateway::writableAttachments() {
    if (!attachments_)
        fail("Table '" + table_ + "' on " + session_->location() +
             " was opened without a table beside it for what is kept with its rows; nothing was stored.");
    attachments_->requireWritable();
    return *attachments_;
}

std::optional<RowAttachment> PostgresGateway::attachment(std::int64_t id) {
    if (!hasAttachments()) return std::nullopt;
    return attachments_->read(id);
}

void PostgresGateway::forEachAttachment(const AttachmentVisit& visit) {
    if (hasAttachments()) attachments_->forEach(visit);
}

void PostgresGateway::storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) {
    if (items.empty()) return;
    PgAttachmentTable& table = writableAttachments();
    requireServer();
    settleEarlierWrite();
    const std::string doing = "store what is kept beside the rows of table '" + table_ + "'";
    const BatchLoss loss{
        "The server did not answer while the " + std::to_string(items.size()) +
            " entries were being stored, and the connection was closed before they were committed; none of them "
            "was stored.",
        "The server did not confirm the " + std::to_string(items.size()) +
            " entries beside the rows, so whether they were stored is not known; storing them again replaces "
            "them."};
    inOneTransaction(doing, loss, [&] {
        table.store(items, doing);
        return true;
    });
}

void PostgresGateway::updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) {
    requireAllRows();
    checkText(values);
    std::string sets;
    Params params;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        if (f >= assigned.size() || !assigned[f]) continue;
        params.push_back(values[f]);
        sets += (sets.empty() ? "" : ", ") + quoteIdentifier(schema_.fieldNames[f]) + " = $" +
                std::to_string(params.size());
    }
    // With nothing assigned there is no statement to send, and the server is not contacted.
    if (sets.empty()) return;
    // Comes after the SET list because its parameters are numbered on from there. It compares the
    // fields that are not being set as well.
    const std::string where = guard(static_cast<int>(params.size()) + 1, row, params);
    const std::string sql = "UPDATE " + quotedTable_ + " SET " + sets + where + " RETURNING " + selectList();
    // Both copies start as the row now shown; the loop then lays the assigned values over the
    // second. That gives the full rows to expect on the server if the update failed or went
    // through.
    Unsettled what{Unsettled::Kind::Update, rowId(row), row, snapshotValues(snapshot_, row),
                   snapshotValues(snapshot_, row)};
    for (std::size_t f = 0; f < what.sent.size(); ++f)
        if (f < assigned.size() && assigned[f]) what.sent[f] = values[f];
    PgResult r;
    write(
        [&] {
            r = session_->run(sql, params, component_, "store the change in table '" + table_ + "'",
                              PgSession::Effect::Writes);
        },
        std::move(what));
    if (pq().PQntuples(r.get()) != 1) conflict(row);
    snapshot_.replace(row, returnedRow(r.get(), pq().PQnfields(r.get())));
    if (listener_) listener_->reread(rowId(row), writeClock());
}

void PostgresGateway::removeRow(std::int32_t row) {
    if (!removalStored_) deleteOnServer(row);
    const std::int64_t id = rowId(row);
    snapshot_.remove(row);
    if (listener_) listener_->reread(id, writeClock());
}

void PostgresGateway::deleteOnServer(std::int32_t row) {
    requireAllRows();
    Params params;
    const std::string sql = "DELETE FROM " + quotedTable_ + guard(1, row, params) + " RETURNING 1";
    PgResult r;
    write(
        [&] {
            r = session_->run(sql, params, component_, "delete the row from table '" + table_ + "'",
                              PgSession::Effect::Writes);
        },
        Unsettled{Unsettled::Kind::Delete, rowId(row), row, snapshotValues(snapshot_, row), {}});
    if (pq().PQntuples(r.get()) != 1) conflict(row);
}
