#include "PgAttachmentTable.h"

#include <algorithm>
#include <unordered_map>

#include "DataError.h"

namespace {

using Params = std::vector<std::optional<std::string>>;

// At most this many per statement: the server's announcement of a statement
// names up to 500 rows, and a statement stays a few megabytes.
constexpr std::size_t kPerStatement = 500;
constexpr std::size_t kBytesPerStatement = std::size_t{4} << 20;
// Bodies may be large (pictures in them): a fetch takes a few hundred.
constexpr int kRowsPerFetch = 250;

std::string cell(const PGresult* r, int row, int column) {
    return pq().PQgetisnull(r, row, column) ? std::string()
                                            : std::string(pq().PQgetvalue(r, row, column),
                                                          static_cast<std::size_t>(pq().PQgetlength(r, row, column)));
}

RowAttachment attachmentAt(const PGresult* r, int row, int first) {
    return {cell(r, row, first), cell(r, row, first + 1), std::stoll(cell(r, row, first + 2))};
}

}  // namespace

PgAttachmentTable::PgAttachmentTable(std::shared_ptr<PgSession> session, Names names)
    : session_(std::move(session)), names_(std::move(names)) {
    const PgResult r = session_->run(
        "SELECT r.relname, has_table_privilege(r.oid, 'SELECT'), "
        "       has_table_privilege(r.oid, 'INSERT') AND has_table_privilege(r.oid, 'UPDATE') "
        "FROM pg_class r "
        "WHERE r.oid = coalesce(to_regclass(quote_ident($1)), to_regclass(quote_ident(lower($1))))",
        {names_.table}, names_.component, "look up table '" + names_.table + "'");
    if (pq().PQntuples(r.get()) != 1) return;
    quoted_ = quoteIdentifier(cell(r.get(), 0, 0));
    readable_ = cell(r.get(), 0, 1) == "t";
    writable_ = readable_ && cell(r.get(), 0, 2) == "t";
}

void PgAttachmentTable::fail(const std::string& message) const { throw componentError(names_.component, message); }

void PgAttachmentTable::requireWritable() const {
    if (quoted_.empty())
        fail("Table '" + names_.table + "' not found on " + session_->location() +
             ": nothing beside the rows of table '" + names_.rowsTable +
             "' can be kept there, so nothing was stored. The server's administrator adds it by running the setup "
             "script again.");
    if (!writable_)
        fail("User '" + std::string(pq().PQuser(session_->handle())) + "' may not write table '" + names_.table +
             "' on " + session_->location() + "; nothing was stored.");
}

std::optional<RowAttachment> PgAttachmentTable::read(std::int64_t id) {
    if (!readable_) return std::nullopt;
    const PgResult r = session_->run("SELECT key, body, changed_ms FROM " + quoted_ + " WHERE row_id = $1::int8",
                                     {std::to_string(id)}, names_.component, "read table '" + names_.table + "'");
    if (pq().PQntuples(r.get()) != 1) return std::nullopt;
    return attachmentAt(r.get(), 0, 0);
}

void PgAttachmentTable::forEach(const StorageGateway::AttachmentVisit& visit) {
    if (!readable_) return;
    const std::string doing = "read table '" + names_.table + "'";
    const auto run = [&](const std::string& sql) { return session_->run(sql, {}, names_.component, doing); };
    run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        run("DECLARE attachment_walk NO SCROLL CURSOR FOR SELECT row_id, key, body, changed_ms FROM " + quoted_ +
            " ORDER BY row_id");
        for (;;) {
            const PgResult r = run("FETCH FORWARD " + std::to_string(kRowsPerFetch) + " FROM attachment_walk");
            const int rows = pq().PQntuples(r.get());
            bool goOn = true;
            for (int row = 0; row < rows && goOn; ++row)
                goOn = visit(std::stoll(cell(r.get(), row, 0)), attachmentAt(r.get(), row, 1));
            if (!goOn || rows < kRowsPerFetch) break;
        }
        run("COMMIT");
    } catch (...) {
        if (pq().PQstatus(session_->handle()) == CONNECTION_OK &&
            pq().PQtransactionStatus(session_->handle()) != PQTRANS_IDLE) {
            try {
                run("ROLLBACK");
            } catch (const EDatabaseError&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
}

void PgAttachmentTable::store(const Items& items, const std::string& doing) {
    requireWritable();
    // A row named twice keeps its last; one key for two rows is refused before anything is sent.
    std::unordered_map<std::int64_t, std::size_t> lastOfRow;
    for (std::size_t i = 0; i < items.size(); ++i) lastOfRow[items[i].first] = i;
    std::unordered_map<std::string, std::int64_t> rowOfKey;
    Items unique;
    unique.reserve(lastOfRow.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (lastOfRow[items[i].first] != i) continue;
        const auto& [id, a] = items[i];
        if (a.key.empty()) fail("Row " + std::to_string(id) + " was given an empty key; nothing was stored.");
        if (a.key.find('\0') != std::string::npos || a.body.find('\0') != std::string::npos)
            fail("What was to be kept beside row " + std::to_string(id) + " holds a NUL character, which " +
                 session_->location() + " cannot store; nothing was stored.");
        if (const auto [at, added] = rowOfKey.emplace(a.key, id); !added)
            fail("Rows " + std::to_string(at->second) + " and " + std::to_string(id) + " were given the same key '" +
                 a.key + "' in table '" + names_.table + "' on " + session_->location() + "; nothing was stored.");
        unique.push_back(items[i]);
    }
    for (std::size_t begin = 0; begin < unique.size();) {
        std::size_t end = begin, bytes = 0;
        while (end < unique.size() && end - begin < kPerStatement && (end == begin || bytes < kBytesPerStatement)) {
            bytes += unique[end].second.body.size() + unique[end].second.key.size();
            ++end;
        }
        checkBatch(unique, begin, end, doing);
        std::vector<std::int64_t> ids, times;
        std::vector<std::optional<std::string_view>> keys, bodies;
        for (std::size_t i = begin; i < end; ++i) {
            ids.push_back(unique[i].first);
            keys.emplace_back(unique[i].second.key);
            bodies.emplace_back(unique[i].second.body);
            times.push_back(unique[i].second.changedMs);
        }
        session_->run(
            "INSERT INTO " + quoted_ +
                " (row_id, key, body, changed_ms) "
                "SELECT * FROM unnest($1::int8[], $2::text[], $3::text[], $4::int8[]) "
                "ON CONFLICT (row_id) DO UPDATE "
                "SET key = excluded.key, body = excluded.body, changed_ms = excluded.changed_ms",
            {numberArrayLiteral(ids), textArrayLiteral(keys), textArrayLiteral(bodies), numberArrayLiteral(times)},
            names_.component, doing, PgSession::Effect::Writes);
        begin = end;
    }
}

void PgAttachmentTable::checkBatch(const Items& items, std::size_t begin, std::size_t end, const std::string& doing) {
    std::vector<std::int64_t> ids;
    std::vector<std::optional<std::string_view>> keys;
    for (std::size_t i = begin; i < end; ++i) {
        ids.push_back(items[i].first);
        keys.emplace_back(items[i].second.key);
    }
    const Params arrays{numberArrayLiteral(ids), textArrayLiteral(keys)};
    // What the server would refuse, found first so the message can say which row it was.
    const PgResult gone =
        session_->run("SELECT n.id FROM unnest($1::int8[]) AS n(id) WHERE NOT EXISTS (SELECT 1 FROM " +
                          names_.quotedRows + " t WHERE t." + names_.quotedKey + " = n.id) LIMIT 1",
                      {arrays[0]}, names_.component, doing, PgSession::Effect::Writes);
    if (pq().PQntuples(gone.get()) == 1)
        fail("Row " + cell(gone.get(), 0, 0) + " is not in table '" + names_.rowsTable + "' on " +
             session_->location() +
             " (another user deleted it), so nothing beside it can be stored; nothing was stored.");
    const PgResult taken =
        session_->run("SELECT n.id, c.row_id, n.key FROM unnest($1::int8[], $2::text[]) AS n(id, key) JOIN " + quoted_ +
                          " c ON c.key = n.key AND c.row_id <> n.id LIMIT 1",
                      arrays, names_.component, doing, PgSession::Effect::Writes);
    if (pq().PQntuples(taken.get()) == 1)
        fail("The key '" + cell(taken.get(), 0, 2) + "' given to row " + cell(taken.get(), 0, 0) + " is already row " +
             cell(taken.get(), 0, 1) + "'s in table '" + names_.table + "' on " + session_->location() +
             "; nothing was stored.");
}
