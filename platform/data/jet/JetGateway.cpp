#include "JetGateway.h"

#include <unordered_map>

#include "DataError.h"
#include "EngineFactory.h"
#include "JetConversion.h"
#include "JetReader.h"
#include "SqliteEngine.h"

namespace {

// As for SQLite files: tables above this many rows finish reading in the
// background, after the first kFirstRows.
constexpr std::size_t kReadInBackgroundFrom = 50000;
constexpr std::size_t kFirstRows = 2000;

}  // namespace

JetGateway::JetGateway(std::shared_ptr<JetFileState> state, const TableRequest& request)
    : GatewayBase(request),
      state_(std::move(state)),
      requiredFields_(request.requiredFields),
      attachments_(request.attachments) {
    try {
        auto reader = std::make_unique<jet::TableReader>(state_->path, table_, requiredFields_);
        const jet::TableData& data = reader->data();
        schema_.fieldNames = data.fieldNames;
        for (bool integer : data.integerFields)
            schema_.fieldTypes.push_back(integer ? TFieldType::Integer : TFieldType::Text);
        schema_.keyField = data.keyField;
        if (request.wholeTableAtOnce || reader->rowCount() <= kReadInBackgroundFrom) {
            while (reader->read(SIZE_MAX)) {
            }
            jet::TableData all = reader->take();
            endLoad(std::move(all.snapshot), std::move(all.rowIds), "");
            return;
        }
        reader->read(kFirstRows);
        snapshot_ = Snapshot(data.snapshot.fieldCount());
        for (std::int32_t r = 0; r < data.snapshot.rowCount(); ++r) snapshot_.append(cellsOf(data.snapshot, r));
        rowIds_ = data.rowIds;
        loadingRows_ = static_cast<std::int32_t>(reader->rowCount());
        reading_ = std::make_unique<JetLoad>(std::move(reader), request.loaded);
        load_.phase = LoadState::Phase::Loading;
    } catch (const EDatabaseError& e) {
        fail(e.what());
    }
}

void JetGateway::takeOverRead() {
    std::string error;
    // finish joins the thread, so the JetLoad can be dropped right after. On failure the rows read
    // so far are still passed on, together with the message.
    jet::TableData data = reading_->finish(error);
    reading_.reset();
    endLoad(std::move(data.snapshot), std::move(data.rowIds), error);
}

std::int64_t JetGateway::rowId(std::int32_t row) const {
    const auto r = static_cast<std::size_t>(row);
    // A row without a partner in the converted table keeps the ID it was read with.
    if (sqlite_ && r < toSqlite_.size() && toSqlite_[r] >= 0) return sqlite_->rowId(toSqlite_[r]);
    return GatewayBase::rowId(row);
}

StorageGateway& JetGateway::converted() {
    // attach maps the rows present in snapshot_ at that moment, so the background read has to be
    // over first.
    requireAllRows();
    if (sqlite_) return *sqlite_;
    if (state_->readOnly)
        fail("The database file '" + state_->path + "' is open for reading only; nothing was stored.");
    // Another table of the same file may have converted it already; then no question is asked and
    // only the mapping is made.
    if (!state_->converted) {
        // The name free at this moment; convertToSqlite chooses again when it makes the backup.
        const std::string backup = jet::backupPathFor(state_->path);
        const std::string question = "The database file '" + state_->path +
                                     "' is in an older format that this program can read but not change.\n\n"
                                     "Convert it to this program's own format so the change can be stored? "
                                     "The original file is kept unchanged as '" +
                                     backup + "'.";
        if (!state_->waits->ask(question))
            fail("The database file '" + state_->path +
                 "' was not converted, so it cannot be changed; nothing was stored.");
        try {
            jet::convertToSqlite(state_->path, table_, requiredFields_);
        } catch (const EDatabaseError& e) {
            fail(e.what());
        }
        EngineOpenRequest request{state_->settings,      state_->component, state_->path, false,
                                  state_->busyTimeoutMs, state_->waits};
        state_->converted = openSqliteEngine(request);
    }
    attach();
    return *sqlite_;
}

// Opens the converted table whole and maps this snapshot's rows onto it by
// ID (or by position where the table has no ID field).
void JetGateway::attach() {
    TableRequest request{component_, table_, requiredFields_, true, attachments_, {}};
    auto table = state_->converted->openTable(request);
    toSqlite_.assign(static_cast<std::size_t>(snapshot_.rowCount()), -1);
    if (schema_.keyField >= 0) {
        std::unordered_map<std::int64_t, std::int32_t> byId;
        for (std::int32_t r = 0; r < table->rowCount(); ++r) byId.emplace(table->rowId(r), r);
        for (std::int32_t r = 0; r < snapshot_.rowCount(); ++r) {
            if (!snapshot_.live(r) || snapshot_.isNull(r, schema_.keyField)) continue;
            const auto found = byId.find(rowId(r));
            if (found != byId.end()) toSqlite_[static_cast<std::size_t>(r)] = found->second;
        }
    } else {
        for (std::int32_t r = 0; r < snapshot_.rowCount() && r < table->rowCount(); ++r)
            toSqlite_[static_cast<std::size_t>(r)] = r;
    }
    sqlite_ = std::move(table);
}

// The views point into s and hold only until it changes. Null becomes nullopt and so stays
// distinct from an empty text.
std::vector<std::optional<std::string_view>> JetGateway::cellsOf(const Snapshot& s, std::int32_t row) const {
    std::vector<std::optional<std::string_view>> cells;
    for (int f = 0; f < s.fieldCount(); ++f)
        cells.push_back(s.isNull(row, f) ? std::nullopt : std::optional<std::string_view>(s.text(row, f)));
    return cells;
}

// Runs before the write, so a refusal leaves the table unchanged. An unmapped row is refused
// without values, a differing one with the values it holds now.
std::int32_t JetGateway::convertedRow(std::int32_t row) {
    const std::int32_t other = toSqlite_[static_cast<std::size_t>(row)];
    if (other < 0) refusedByAnother(row, std::nullopt);
    const auto now = cellsOf(sqlite_->snapshot(), other);
    if (now != cellsOf(snapshot_, row)) {
        RowValues values;
        for (const auto& cell : now) values.push_back(cell ? std::optional<std::string>(*cell) : std::nullopt);
        refusedByAnother(row, std::move(values));
    }
    return other;
}

std::int32_t JetGateway::insert(const RowValues& values) {
    StorageGateway& table = converted();
    const std::int32_t other = table.insert(values);
    // Copied from the table rather than from values, so that an ID assigned on insertion is
    // included.
    const std::int32_t row = snapshot_.append(cellsOf(table.snapshot(), other));
    toSqlite_.push_back(other);
    if (schema_.keyField < 0) rowIds_.push_back(table.rowId(other));
    return row;
}

bool JetGateway::insertAll(const RowBatch& rows, const InsertProgress& progress) {
    StorageGateway& table = converted();
    const std::int32_t first = table.rowCount();
    if (!table.insertAll(rows, progress)) return false;
    appendConverted(first);
    return true;
}

bool JetGateway::insertAllWith(const RowBatch& rows, const RowBatch& attachments, const InsertProgress& progress) {
    StorageGateway& table = converted();
    const std::int32_t first = table.rowCount();
    if (!table.insertAllWith(rows, attachments, progress)) return false;
    appendConverted(first);
    return true;
}

void JetGateway::appendConverted(std::int32_t first) {
    StorageGateway& table = *sqlite_;
    for (std::int32_t other = first; other < table.rowCount(); ++other) {
        snapshot_.append(cellsOf(table.snapshot(), other));
        toSqlite_.push_back(other);
        if (schema_.keyField < 0) rowIds_.push_back(table.rowId(other));
    }
}

std::optional<RowAttachment> JetGateway::attachment(std::int64_t id) {
    return sqlite_ ? sqlite_->attachment(id) : std::nullopt;
}

void JetGateway::forEachAttachment(const AttachmentVisit& visit) {
    if (sqlite_) sqlite_->forEachAttachment(visit);
}

void JetGateway::storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) {
    converted().storeAttachments(items);
}

void JetGateway::updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) {
    StorageGateway& table = converted();
    const std::int32_t other = convertedRow(row);
    table.update(other, values, assigned);
    snapshot_.replace(row, cellsOf(table.snapshot(), other));
}

void JetGateway::removeRow(std::int32_t row) {
    StorageGateway& table = converted();
    table.remove(convertedRow(row));
    // Reached only if the table's own removal did not throw; the row's entry in toSqlite_ stays.
    snapshot_.remove(row);
}
