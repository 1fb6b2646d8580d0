#pragma once
// A table opened as a static snapshot: every row is read into memory;
// reading, walking and filtering work on the snapshot. Each write is one
// statement with bound parameters, then applied to the snapshot. A big table
// hands over its row count and first rows at Open and finishes reading on a
// thread of its own.
//
// The table is the component over two parts: its storage gateway (rows and
// writes, chosen by the connection) and its view (visible rows, cursor, edit
// buffer, notifications).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StorageGateway.h"
#include "TField.h"
#include "TableView.h"

class TADOConnection;

class TADOTable {
public:
    explicit TADOTable(std::string name = "ADOTable1");
    ~TADOTable();
    TADOTable(const TADOTable&) = delete;
    TADOTable& operator=(const TADOTable&) = delete;

    const std::string& Name() const { return name_; }
    void setConnection(TADOConnection* connection) { connection_ = connection; }
    void setTableName(const std::string& name) { tableName_ = name; }
    const std::string& TableName() const { return tableName_; }
    // Fields the table must have (any case); Open fails naming the first
    // one missing. Empty: whatever the table has.
    void setRequiredFields(std::vector<std::string> names) { requiredFields_ = std::move(names); }
    // The table beside this one that keeps an attachment per row (see
    // RowAttachment); set before Open.
    void setAttachmentTable(const std::string& name) { attachmentTable_ = name; }

    // --- open / close -------------------------------------------------------
    // Throws EDatabaseError (missing table or field, closed connection). On a
    // server connection whose Open just failed it makes no second attempt
    // and stays closed: the connection has said why. Later uses of a closed
    // table on a server (RecordCount, writes) try to connect again.
    void Open();
    void Close();
    bool Active() const { return view_.active(); }
    // Open, and others' changes can reach it now (see StorageGateway::online).
    bool Online() const { return Active() && gateway_->online(); }
    TDataSetState State() const { return view_.state(); }

    // --- filter -------------------------------------------------------------
    void setFiltered(bool on) { view_.setFiltered(on); }
    bool Filtered() const { return view_.filtered(); }
    // Unchanged text: nothing. Otherwise settles a pending edit, replaces the
    // condition (empty removes it) and makes the first visible row current.
    // A rejected text throws; filter, visible rows and current row stay.
    // On a closed table the text is only recorded. While a big table's rows
    // still arrive (and the program hears of their end) it applies to the
    // rows read so far, and rows read later join the visible rows when they
    // pass; the current row never moves as they do.
    void setFilter(const std::string& text) { view_.setFilter(text); }
    const std::string& Filter() const { return view_.filterText(); }

    // --- visible rows and the cursor ---------------------------------------
    int RecordCount() const { return view_.recordCount(); }  // visible rows; throws when closed
    int RecordCount() {
        reconnect();
        return view_.recordCount();
    }
    int CurrentIndex() const { return view_.currentIndex(); }  // -1 if none
    // A visible row's place in table order, kept while the table is open
    // (-1 for no row), and the first visible row at or after a place: how a
    // view finds its rows again after many changes told at once.
    std::int32_t PlaceOf(int visibleIndex) const { return view_.placeOf(visibleIndex); }
    int IndexAtPlace(std::int32_t place) const { return view_.indexAtPlace(place); }
    void MoveTo(int visibleIndex) { view_.moveTo(visibleIndex); }  // clamps into range; notifies
    void First() { view_.first(); }
    void Last() { view_.last(); }
    void Next() { view_.next(); }  // past the end stays on the last row, Eof() true
    void Prior() { view_.prior(); }
    bool Eof() const { return view_.eof(); }
    bool Bof() const { return view_.bof(); }

    // --- fields -------------------------------------------------------------
    int FieldCount() const { return Active() ? static_cast<int>(fields_.size()) : 0; }
    TField& FieldByName(const std::string& name);  // ignores case; throws "Field 'x' not found"
    TField& Fields(int index);

    // Raw text of a visible row's field for views, without copying: the
    // stored bytes exactly, NULs and invalid UTF-8 included. Views show each
    // invalid byte as U+FFFD and a NUL as U+0000, and the search matches
    // that. Null reads as empty, and so does a row a background read has
    // not brought yet when the program hears of the read's end
    // (DataEvent::RowsArrived). Valid until the next change of the table.
    std::string_view CellText(int visibleIndex, int fieldIndex) const {
        return view_.cellText(visibleIndex, fieldIndex);
    }
    bool CellIsNull(int visibleIndex, int fieldIndex) const { return view_.cellIsNull(visibleIndex, fieldIndex); }

    // Waits for a background read to end (throws its failure). For work that
    // needs every row now, such as printing them all. When the program
    // installed an owner-thread wait its events run meanwhile, and false
    // means the user cancelled.
    bool WaitForAllRows() { return view_.waitForAllRows(); }
    // Told once when a background read fails and no wait was told already
    // (the message carries the table's name as prefix). The visible rows
    // are then those that arrived, and writes are refused.
    void setOnLoadFailed(std::function<void(const std::string& message)> handler) {
        view_.onLoadFailed = std::move(handler);
    }

    // --- others' changes ----------------------------------------------------
    // While open, what other users or programs store shows by itself (where
    // the engine can follow it and the program has an event loop): rows
    // join, change and go, the current row and the filter stay. Refresh
    // reads the whole table again and shows what differs the same way.
    void Refresh();
    // Refuses a change made from values read earlier, which someone else has
    // since changed or deleted: the same message a refused Post gives.
    [[noreturn]] void FailChangedElsewhere(bool deleted) const;

    // --- writes -------------------------------------------------------------
    // One value per field in field order; std::nullopt leaves it Null (an
    // auto-number key gets its value from the database). Stored at once; the
    // new row is appended to the view and becomes current. Writes wait for
    // rows still arriving as WaitForAllRows does; a cancelled wait throws and
    // stores nothing.
    void InsertRecord(const RowValues& values) {
        reconnect();
        view_.insertRecord(values);
    }
    // Many rows in one transaction: all are stored or none. progress(stored)
    // is asked every thousand rows; false cancels. False: cancelled.
    bool InsertRecords(const RowBatch& rows, const StorageGateway::InsertProgress& progress = {}) {
        reconnect();
        return view_.insertRecords(rows, progress);
    }
    bool InsertRecords(const std::vector<RowValues>& rows, const StorageGateway::InsertProgress& progress = {}) {
        return InsertRecords(RowBatch::of(rows), progress);
    }
    // The same with each row's attachment, stored in the same transaction
    // where the engine can (attachments[i] goes with row i).
    bool InsertRecordsWith(const RowBatch& rows, const RowBatch& attachments,
                           const StorageGateway::InsertProgress& progress = {}) {
        reconnect();
        return view_.insertRecords(rows, progress, &attachments);
    }
    bool InsertRecordsWith(const RowBatch& rows, const std::vector<RowAttachment>& attachments,
                           const StorageGateway::InsertProgress& progress = {}) {
        return InsertRecordsWith(rows, attachmentBatch(attachments), progress);
    }
    void Edit() {
        reconnect();
        view_.edit();
    }
    void Post() { view_.post(); }  // one UPDATE; fails if another process changed or removed the row
    void Cancel() { view_.cancel(); }
    void Delete() {
        reconnect();
        view_.remove();
    }  // next row becomes current, or the previous one at the end

    // --- by row ID, beside the cursor and the filter ---------------------------
    // A row's values in field order; nullopt when no row has the ID.
    std::optional<RowValues> RowValuesById(std::int64_t id) {
        reconnect();
        return view_.valuesById(id);
    }
    // Writes that take back or make again a change of our own: each is
    // refused, storing nothing, unless the row still holds `expected`,
    // what that change left (another program or user changed or deleted it
    // since). The rows show as others' changes do.
    void UpdateById(std::int64_t id, const RowValues& expected, const RowValues& values) {
        reconnect();
        view_.updateById(id, expected, values);
    }
    // All or none, in one transaction where the engine can; false: cancelled.
    bool DeleteByIds(const std::vector<std::pair<std::int64_t, RowValues>>& rows,
                     const StorageGateway::InsertProgress& progress = {}) {
        reconnect();
        return view_.removeByIds(rows, progress);
    }

    // --- row IDs and attachments --------------------------------------------
    // The ID the database knows a visible row by.
    std::int64_t RowId(int visibleIndex) const { return view_.rowId(visibleIndex); }
    // What messages name the database by (its file or server), once open.
    const std::string& DatabaseLocation() const;
    // Every row, shown or not (the filter aside), in table order.
    void ForEachRow(const TableView::RowVisit& visit) { view_.forEachRow(visit); }
    // Whether the table keeps attachments (the table for them is there).
    bool HasAttachments() const { return Active() && gateway_->hasAttachments(); }
    std::optional<RowAttachment> Attachment(std::int64_t id) { return gateway().attachment(id); }
    void ForEachAttachment(const StorageGateway::AttachmentVisit& visit) { gateway().forEachAttachment(visit); }
    void StoreAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) {
        gateway().storeAttachments(items);
    }

    // --- notifications ------------------------------------------------------
    // Bound views hear nothing between these (nestable); the outermost
    // EnableControls sends one notification, so a walk does not make the
    // grid follow every row. Others' changes wait meanwhile, so the walk
    // sees one state of the rows; they come in after that notification.
    void DisableControls() { view_.disableControls(); }
    void EnableControls() { view_.enableControls(); }
    bool ControlsDisabled() const { return view_.controlsDisabled(); }

    // --- listeners (bound data sources) --------------------------------------
    // Hears every notification while the subscription lives; the table's
    // end is a last Reset, after which the subscription is no longer live.
    Subscription subscribe(DataListener listener) { return view_.subscribe(std::move(listener)); }

private:
    friend class TField;
    [[noreturn]] void fail(const std::string& message) const { view_.fail(message); }
    // A closed table on a server opens again (the server may be back); a
    // failure says first that there is no connection.
    void reconnect();
    void followOthersChanges();
    StorageGateway& gateway() {
        view_.checkActive();
        return *gateway_;
    }

    std::string name_;
    std::string tableName_;
    TADOConnection* connection_ = nullptr;
    std::vector<std::string> requiredFields_;
    std::string attachmentTable_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::unique_ptr<StorageGateway> gateway_;
    // Views read from const contexts; reading may take over arrived rows.
    mutable TableView view_;
    // Lets a load-ended event posted to the owner thread find this table
    // still open, and the same opening.
    std::shared_ptr<int> opening_;
};

// Keeps a table's controls disabled for a scope.
class ControlsDisabled {
public:
    explicit ControlsDisabled(TADOTable& table) : table_(table) { table_.DisableControls(); }
    ~ControlsDisabled() { table_.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    TADOTable& table_;
};
