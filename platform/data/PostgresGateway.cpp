/*
 * Keeps a PostgreSQL table as a snapshot in memory and writes single rows back. The constructor
 * finds the table, reads its fields and then its rows within one transaction; each step needs what
 * the one before it stored. Afterwards reads are answered from the snapshot. Every write is one
 * statement that returns the stored row or a mark, and the snapshot is changed only after the
 * server has answered with it. Updates and deletes also compare the row with the snapshot's
 * values, so a change made by somebody else is noticed and not overwritten.
 */
#include "PostgresGateway.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "DataError.h"
#include "FilterExpression.h"
#include "PgCopyReader.h"

namespace {

using Params = std::vector<std::optional<std::string>>;

// Quoting keeps capitals and unusual characters as they are, and a quote inside the name is
// doubled: a"b becomes "a""b".
std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

// Null comes back as an empty string, so callers that must tell the two apart ask PQgetisnull
// first.
std::string cell(const PGresult* r, int row, int column) {
    return pq().PQgetisnull(r, row, column) ? std::string() : std::string(pq().PQgetvalue(r, row, column));
}

// The names are those format_type gives, not the short forms int2, int4 and int8.
bool isWholeNumberType(const std::string& type) { return type == "smallint" || type == "integer" || type == "bigint"; }

// Types whose binary form is their text.
bool isTextType(const std::string& type) {
    return type == "text" || type == "character varying" || type == "character" || type == "name";
}

// A stored row as the server returned it (RETURNING), for the snapshot.
std::vector<std::optional<std::string_view>> returnedRow(const PGresult* r, int columns) {
    // The views point into the result's own memory, so the result has to live until the snapshot
    // has taken the row in. The length comes from the server's answer and not from a search for
    // the terminator.
    std::vector<std::optional<std::string_view>> out;
    for (int c = 0; c < columns; ++c) {
        if (pq().PQgetisnull(r, 0, c)) out.emplace_back(std::nullopt);
        else out.emplace_back(std::string_view(pq().PQgetvalue(r, 0, c), static_cast<std::size_t>(pq().PQgetlength(r, 0, c))));
    }
    return out;
}

// Puts the rows in key order when the server sent them otherwise (rows
// updated in place move in the heap).
Snapshot sortedByKey(const Snapshot& in, int keyField) {
    // Keys are compared as numbers, since as text 10 would come before 9. The primary key rules
    // out Null and duplicates, so the order is unambiguous.
    std::vector<std::int64_t> keys(static_cast<std::size_t>(in.rowCount()));
    for (std::int32_t row = 0; row < in.rowCount(); ++row) {
        const auto text = in.text(row, keyField);
        std::from_chars(text.data(), text.data() + text.size(), keys[static_cast<std::size_t>(row)]);
    }
    // Only row numbers are sorted; the rows are then copied once each in that order. Keys 5, 2, 9
    // give the order 1, 0, 2.
    std::vector<std::int32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::int32_t a, std::int32_t b) { return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)]; });
    Snapshot out(in.fieldCount());
    out.reserve(in.raw().size(), order.size());
    for (const std::int32_t row : order) {
        out.beginAppend();
        for (int f = 0; f < in.fieldCount(); ++f) {
            if (in.isNull(row, f)) out.addNull();
            else out.addText(in.text(row, f));
        }
        out.endRow();
    }
    return out;
}

}  // namespace

PostgresGateway::PostgresGateway(std::shared_ptr<PgSession> session, const TableRequest& request)
    : session_(std::move(session)), component_(request.component), table_(request.table) {
    // One read-only transaction: schema and rows are one state of the table.
    session_->run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, component_, "read table '" + table_ + "'");
    try {
        const std::string oid = findTable();
        readSchema(oid, request.requiredFields);
        readRows();
        session_->run("COMMIT", {}, component_, "read table '" + table_ + "'");
    } catch (...) {
        // A failed statement leaves the transaction open and the server refuses further work in
        // it. The session is shared, so it is rolled back for whoever uses it next; on a lost
        // connection there is nothing left to end.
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

void PostgresGateway::fail(const std::string& message) const { throw componentError(component_, message); }

// Returns the table's OID as text. The name is tried as given and then in lower case, because
// PostgreSQL folds unquoted names: Orders finds a table Orders first, else orders. to_regclass
// gives Null for an unknown name where a cast would raise an error.
std::string PostgresGateway::findTable() {
    const PgResult r = session_->run(
        "SELECT coalesce(to_regclass(quote_ident($1)), to_regclass(quote_ident(lower($1))))::oid::text",
        {table_}, component_, "look up table '" + table_ + "'");
    if (pq().PQntuples(r.get()) != 1 || pq().PQgetisnull(r.get(), 0, 0))
        fail("Table '" + table_ + "' not found on " + session_->location() + ".");
    return cell(r.get(), 0, 0);
}

// Fills the schema, the type names and the quoted table name that all later statements use. Result
// rows are the table's columns in attnum order, and a field's place in that order is its index
// everywhere else. System columns have numbers below 1, and dropped ones stay in the catalogue
// marked as such, so both are filtered out.
void PostgresGateway::readSchema(const std::string& oid, const std::vector<std::string>& requiredFields) {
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
    // The name as the server stores it, which may differ in case from the one asked for.
    quotedTable_ = quoteIdentifier(cell(r.get(), 0, 3));
    schema_ = TableSchema{};
    fieldTypeNames_.clear();
    for (int c = 0; c < columns; ++c) {
        const std::string name = cell(r.get(), c, 0);
        const std::string type = cell(r.get(), c, 1);
        // Only a primary key of exactly one column sets this flag; a key over two columns leaves
        // keyField unset and the table is refused below.
        if (cell(r.get(), c, 2) == "t" && isWholeNumberType(type)) schema_.keyField = c;
        schema_.fieldNames.push_back(name);
        fieldTypeNames_.push_back(type);
        // Every type other than the whole numbers, such as a date or a numeric, is handled in its
        // text form.
        schema_.fieldTypes.push_back(isWholeNumberType(type) ? TFieldType::Integer : TFieldType::Text);
    }
    for (const auto& required : requiredFields) {
        const bool present = std::any_of(schema_.fieldNames.begin(), schema_.fieldNames.end(), [&](const std::string& n) {
            return filter::foldCase(n) == filter::foldCase(required);
        });
        if (!present)
            fail("Field '" + required + "' not found in table '" + table_ + "' on " + session_->location() + ".");
    }
    // Without a key a row cannot be found again safely for a write.
    if (schema_.keyField < 0)
        fail("Table '" + table_ + "' on " + session_->location() +
             " has no whole-number primary key (an identity column such as ID); the program needs one.");
}

// Used after RETURNING, so that a stored row comes back as text in schema order, ready for the
// snapshot, with defaults and trigger changes included.
std::string PostgresGateway::selectList() const {
    std::string list;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        list += f ? ", " : "";
        list += quoteIdentifier(schema_.fieldNames[f]) + "::text";
    }
    return list;
}

void PostgresGateway::readRows() {
    // The table form of COPY reads the storage in order without casts; it
    // serves when every field but the key already travels as text.
    std::string columns;
    // Stays true only while each field besides the key is a text type. ID and Name as text allow
    // the table form; one numeric field more and the whole read goes through the SELECT with
    // casts.
    bool plain = true;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        const bool key = static_cast<int>(f) == schema_.keyField;
        columns += f ? ", " : "";
        columns += quoteIdentifier(schema_.fieldNames[f]) + (key ? "::int8" : "::text");
        plain = plain && (key || isTextType(fieldTypeNames_[f]));
    }
    // A big table's scan may start where another client's scan is, and
    // wrap around; from the start it comes in storage order.
    session_->run("SET LOCAL synchronize_seqscans = off", {}, component_, "read table '" + table_ + "'");
    std::string copy;
    // The fields are named in both forms, so the stream's order is the schema's order.
    if (plain) {
        std::string names;
        for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f)
            names += (f ? ", " : "") + quoteIdentifier(schema_.fieldNames[f]);
        copy = "COPY " + quotedTable_ + " (" + names + ") TO STDOUT (FORMAT binary)";
    } else {
        // A parallel scan would hand the rows over in any order.
        session_->run("SET LOCAL max_parallel_workers_per_gather = 0", {}, component_, "read table '" + table_ + "'");
        copy = "COPY (SELECT " + columns + " FROM " + quotedTable_ + ") TO STDOUT (FORMAT binary)";
    }
    // The server's estimate sizes the arrays once; trim() gives back the rest.
    const PgResult size = session_->run(
        "SELECT greatest(reltuples, 0)::int8, pg_table_size(oid) FROM pg_class WHERE oid = $1::regclass",
        {quotedTable_}, component_, "read table '" + table_ + "'");
    // The first figure is the estimated number of rows, raised to 0 because a table never analysed
    // can report -1; the second is its size in bytes. Both only size the memory, so a wrong
    // estimate costs time or space but no rows.
    const int fieldCount = static_cast<int>(schema_.fieldNames.size());
    snapshot_ = Snapshot(fieldCount);
    if (pq().PQntuples(size.get()) == 1)
        snapshot_.reserve(std::stoull(cell(size.get(), 0, 1)), std::stoull(cell(size.get(), 0, 0)));

    // The reader keeps a reference to the snapshot, so the snapshot has to be set up with its
    // field count first.
    PgCopyReader reader(snapshot_, fieldCount, schema_.keyField);
    try {
        session_->copyOut(copy, component_, "read table '" + table_ + "'", [&](const char* data, int bytes) {
            reader.feed(std::string_view(data, static_cast<std::size_t>(bytes)));
        });
        // A stream can end without an error and still lack its trailer; such a read counts as
        // failed.
        if (!reader.finished()) fail("The rows of table '" + table_ + "' ended early.");
    } catch (const EDatabaseError& e) {
        // The rows taken in so far are dropped, so that no partial table is left behind. The
        // reader's errors carry no component name, while those that begin with it already are
        // passed on unchanged to avoid naming it twice.
        snapshot_ = Snapshot();
        const std::string what = e.what();
        if (what.rfind(component_ + ": ", 0) == 0) throw;
        fail(what);
    }
    // Whichever way the rows came, the snapshot starts out in ascending key order. Sorting makes a
    // second copy, so it is done only when the reader saw a key out of order.
    if (!reader.ascending()) snapshot_ = sortedByKey(snapshot_, schema_.keyField);
    snapshot_.trim();
}

// The schema is refused without a whole-number primary key, so the key's text is expected to be a
// number and the result of the parse is not looked at.
std::int64_t PostgresGateway::rowId(std::int32_t row) const {
    const auto text = snapshot_.text(row, schema_.keyField);
    std::int64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

// Runs before the statement is built, so a refused value leaves both the server and the snapshot
// untouched.
void PostgresGateway::checkText(const RowValues& values) const {
    // libpq passes text parameters as C strings: a NUL would cut the value short.
    for (std::size_t f = 0; f < values.size(); ++f) {
        if (values[f] && values[f]->find('\0') != std::string::npos)
            fail("Field '" + schema_.fieldNames[f] + "' holds a NUL character, which " + session_->location() +
                 " cannot store; nothing was stored.");
    }
}

// Builds the condition that finds a row only if it still holds what the snapshot shows, and
// appends its parameters. params must already hold firstParam - 1 values, or the numbers and the
// values drift apart. With two fields being set in a table of ID, Name and Qty, firstParam is 3:
// the ID becomes $3, Name $4 and Qty $5.
std::string PostgresGateway::guard(int firstParam, std::int32_t row, Params& params) const {
    int n = firstParam;
    std::string sql = " WHERE " + quoteIdentifier(schema_.fieldNames[static_cast<std::size_t>(schema_.keyField)]) +
                      " = $" + std::to_string(n++) + "::int8";
    params.push_back(std::to_string(rowId(row)));
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        if (static_cast<int>(f) == schema_.keyField) continue;
        // A plain = is never true for Null, so a row with an empty field could not be found again;
        // IS NOT DISTINCT FROM treats two Nulls as equal.
        sql += " AND " + quoteIdentifier(schema_.fieldNames[f]) + "::text IS NOT DISTINCT FROM $" +
               std::to_string(n++) + "::text";
        const int field = static_cast<int>(f);
        if (snapshot_.isNull(row, field)) params.emplace_back(std::nullopt);
        else params.emplace_back(std::string(snapshot_.text(row, field)));
    }
    return sql;
}

// Stores a new row and returns its row number in the snapshot. The row is appended at the end
// whatever its key, as the server returned it, which is how a generated ID becomes known.
std::int32_t PostgresGateway::insert(const RowValues& values) {
    checkText(values);
    std::string columns, marks;
    Params params;
    for (std::size_t f = 0; f < values.size() && f < schema_.fieldNames.size(); ++f) {
        // A field without a value is left out of the statement, so the server applies its default
        // or identity. Values of nothing, Ann and 3 for ID, Name and Qty insert Name as $1 and Qty
        // as $2.
        if (!values[f]) continue;
        columns += (columns.empty() ? "" : ", ") + quoteIdentifier(schema_.fieldNames[f]);
        params.push_back(values[f]);
        marks += (marks.empty() ? "$" : ", $") + std::to_string(params.size());
    }
    std::string sql = "INSERT INTO " + quotedTable_;
    // With no value at all an empty column list would be a syntax error, hence DEFAULT VALUES.
    sql += columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + marks + ")";
    sql += " RETURNING " + selectList();
    const PgResult r = session_->run(sql, params, component_, "store the new row in table '" + table_ + "'");
    if (pq().PQntuples(r.get()) != 1) fail("The server stored no row.");
    return snapshot_.append(returnedRow(r.get(), pq().PQnfields(r.get())));
}

// Writes only the fields marked in assigned; fields beyond its end count as not assigned. Unlike
// in insert, an assigned field without a value is sent and stored as Null.
void PostgresGateway::update(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) {
    checkText(values);
    std::string sets;
    Params params;
    for (std::size_t f = 0; f < schema_.fieldNames.size(); ++f) {
        if (f >= assigned.size() || !assigned[f]) continue;
        params.push_back(values[f]);
        sets += (sets.empty() ? "" : ", ") + quoteIdentifier(schema_.fieldNames[f]) + " = $" +
                std::to_string(params.size());
    }
    // With nothing assigned no statement is sent, so a change by somebody else is not noticed here
    // either.
    if (sets.empty()) return;
    // The SET values are in params by now, so the guard's numbers follow on from them. It reads
    // the old values from the snapshot and therefore has to come before the replace.
    const std::string where = guard(static_cast<int>(params.size()) + 1, row, params);
    const std::string sql = "UPDATE " + quotedTable_ + " SET " + sets + where + " RETURNING " + selectList();
    const PgResult r = session_->run(sql, params, component_, "store the change in table '" + table_ + "'");
    // The key is unique, so one row or none comes back. None means that the row is gone or no
    // longer matches the snapshot, which then stays as it was.
    if (pq().PQntuples(r.get()) != 1) fail(kChangedByAnother);
    snapshot_.replace(row, returnedRow(r.get(), pq().PQnfields(r.get())));
}

// Deletes under the same condition as update, so a row that somebody else has changed meanwhile is
// kept. RETURNING 1 yields one result row for the deleted row, which shows whether the delete took
// place.
void PostgresGateway::remove(std::int32_t row) {
    Params params;
    const std::string sql = "DELETE FROM " + quotedTable_ + guard(1, row, params) + " RETURNING 1";
    const PgResult r = session_->run(sql, params, component_, "delete the row from table '" + table_ + "'");
    if (pq().PQntuples(r.get()) != 1) fail(kChangedByAnother);
    snapshot_.remove(row);
}
