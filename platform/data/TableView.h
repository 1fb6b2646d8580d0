#pragma once
// What a table shows of its gateway's snapshot: the visible rows (filtered),
// the cursor, the edit buffer and the notifications to bound data sources.
// Knows nothing of how rows are stored; every read goes through the gateway.
#include <cassert>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ContainsScan.h"
#include "FilterExpression.h"
#include "StorageGateway.h"
#include "DataEvents.h"
#include "WaitService.h"

enum class TDataSetState { Inactive, Browse, Edit, Insert };

class TableView {
public:
    explicit TableView(std::string component) : component_(std::move(component)) {}

    [[noreturn]] void fail(const std::string& message) const;
    void checkActive() const;

    // --- opening and closing (the gateway belongs to the table) -------------
    // Filter text parsed against the gateway's fields; throws when rejected.
    std::optional<filter::Expression> parseFilter(const std::string& text, const StorageGateway& gateway) const;
    // waits: the connection's, for rows still arriving.
    void open(StorageGateway& gateway, const filter::Expression* expression, std::shared_ptr<WaitService> waits);
    void close();
    bool active() const { return gateway_ != nullptr; }
    TDataSetState state() const { return state_; }
    // A background read ended: takes its rows over, shrinking the view to
    // them when fewer came than were counted. A failure goes, unless a
    // waiter was already told, to onLoadFailed (message with the
    // component's prefix).
    void loadEnded();
    std::function<void(const std::string& message)> onLoadFailed;
    // Brings every row in; throws the read's failure (to every caller). With
    // an owner-thread wait installed the program keeps answering meanwhile;
    // false when the user cancelled that wait.
    bool waitForAllRows();

    // --- others' changes ----------------------------------------------------
    // Takes what others changed into the view: new rows that pass the filter
    // join it in table order, changed ones stay, join or leave as they pass,
    // deleted ones go. The current row stays current while it is visible;
    // when it goes, the next one takes its place as after a delete. A row
    // being edited keeps its values until the edit ends.
    void takeChanges();
    // Reads the whole table again; the differences come as others' changes.
    void refresh();

    // --- filter -------------------------------------------------------------
    bool filtered() const { return filtered_; }
    const std::string& filterText() const { return filterText_; }
    void setFiltered(bool on);
    void setFilter(const std::string& text);

    // --- cursor -------------------------------------------------------------
    int recordCount() const;
    int currentIndex() const { return active() ? current_ : -1; }
    // A visible row's place in table order, which stays while the table is
    // open (-1 for no row); and the first visible row at or after a place.
    std::int32_t placeOf(int visibleIndex) const;
    int indexAtPlace(std::int32_t place) const;
    void moveTo(int visibleIndex);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return !active() || eof_; }
    bool bof() const { return !active() || bof_; }

    // --- reading ------------------------------------------------------------
    std::string_view cellText(int visibleIndex, int fieldIndex);
    // The database's ID of a visible row.
    std::int64_t rowId(int visibleIndex);
    // Every row of the table, shown or not, in table order (all in first);
    // false from visit stops. The texts are valid during the call.
    using RowVisit = std::function<bool(std::int64_t id, const std::vector<std::string_view>& fields)>;
    void forEachRow(const RowVisit& visit);
    bool cellIsNull(int visibleIndex, int fieldIndex);
    // Field i of the current row as a program reads it: the pending edit
    // when assigned, otherwise the snapshot; nullopt for Null or no row.
    std::optional<std::string_view> fieldValue(int field);

    // --- edit buffer and writes ---------------------------------------------
    void setFieldValue(int field, const std::string& value);
    void insertRecord(const RowValues& values);
    // All rows in one transaction (see StorageGateway::insertAll); the last
    // becomes current. False: cancelled, nothing stored.
    bool insertRecords(const RowBatch& rows, const StorageGateway::InsertProgress& progress,
                       const RowBatch* attachments = nullptr);
    void edit();
    void post();
    void cancel();
    void remove();

    // --- by row ID, beside the cursor and the filter ---------------------------
    // The values of the live row with this ID in field order, as the
    // snapshot holds it; nullopt when there is none.
    std::optional<RowValues> valuesById(std::int64_t id);
    // Stores values into every field but the key of the row with this ID,
    // provided it still holds `expected` (what our own change left there);
    // otherwise it is refused as a stale edit is, storing nothing. The view
    // shows the row as it shows others' changes: it joins or leaves the
    // filter, and the current row stays.
    void updateById(std::int64_t id, const RowValues& expected, const RowValues& values);
    // Removes the rows with these IDs in one transaction where the engine
    // can, each provided it still holds what is expected; one that does not
    // refuses them all. False: cancelled through progress, every row kept.
    bool removeByIds(const std::vector<std::pair<std::int64_t, RowValues>>& rows,
                     const StorageGateway::InsertProgress& progress);

    // --- notifications ------------------------------------------------------
    // Nestable: while disabled, nothing is sent and others' changes wait;
    // the outermost enable sends one notification standing for all that was
    // held back, then takes the changes in.
    void disableControls() { ++disabled_; }
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

    // --- listeners (the bound data sources) ---------------------------------
    Subscription subscribe(DataListener listener) { return listeners_.subscribe(std::move(listener)); }
    // The table goes: its listeners hear a last Reset and find it gone.
    void closeListeners() { listeners_.close(); }

private:
    void notify(DataEvent event, int row);
    void setState(TDataSetState next);
    void moveCurrent(int index);
    void settle();
    void clearPending();
    // -1 when there is none. current_ always lies inside visible_; the check
    // keeps a slip from reading past its end.
    std::int32_t currentRow() const {
        assert(current_ < static_cast<int>(visible_.size()));
        return current_ >= 0 && current_ < static_cast<int>(visible_.size())
                   ? visible_[static_cast<std::size_t>(current_)]
                   : -1;
    }
    // The one check before reading a row of the snapshot: whether it arrived.
    bool arrived(std::int32_t row) const { return row >= 0 && row < gateway_->snapshot().rowCount(); }
    // arrived(), waiting for the read only when no owner thread hears of its
    // end (then the row comes with that event).
    bool rowReady(std::int32_t row);
    // Takes over the rows that arrived since last time: a filter in force
    // grows by those that pass it, at the end of the view, so the current
    // row stays; once the read ended only rows that arrived stay visible.
    void takeArrived();
    // Before choosing rows for a filter while rows arrive: those that arrive
    // later join the view only when the program hears of them; without
    // anyone to hear, this waits for every row.
    void rowsBeforeFilter();
    // The wait of waitForAllRows without what follows it; true when the rows are in or may be waited for blocking.
    bool awaitRows();
    // Every row in before a write or a read that needs them; a cancelled
    // wait throws and changes nothing. A failed read is not thrown here.
    void rowsNeeded();
    // The rows that pass, among the snapshot's rows from `from` on (all
    // counted rows while reading and without expression).
    std::vector<std::int32_t> rowsFor(const filter::Expression* expression, std::int32_t from = 0);
    std::vector<std::int32_t> search(const filter::Expression::ContainsAny& shape);
    void resetView(std::vector<std::int32_t> rows);
    // Where a snapshot row shows (mostly the current place); -1 when it does not.
    int visibleIndexOf(std::int32_t row) const;
    void postEdit();
    // The snapshot rows among `rows` (ascending) that the filter in force passes.
    std::vector<std::int32_t> passing(std::vector<std::int32_t> rows);
    // What one batch of others' changes does to the visible rows (snapshot
    // rows, ascending).
    struct BatchRows {
        std::vector<std::int32_t> leaving;  // shown, now deleted or no longer passing
        std::vector<std::int32_t> changed;  // shown and still passing
        std::vector<std::int32_t> joining;  // not shown, now passing
    };
    // The row to be current once `leaving` went; -1 when none of the shown stays.
    std::int32_t stayingCurrent(const std::vector<std::int32_t>& leaving) const;
    // tell: each row is told one by one; otherwise one change of every row.
    void takeBatch(const BatchRows& batch, bool tell);
    // Shows snapshot rows that changed, joined or went as others' changes show.
    void showChanged(std::vector<std::int32_t> rows, bool tell);
    // Every row in, a pending edit settled and others' changes taken in.
    void beforeWriteById();
    // The snapshot row of the live row with this ID holding `expected`;
    // throws the stale-change message otherwise.
    std::int32_t rowHolding(std::int64_t id, const RowValues& expected);

    std::string component_;
    StorageGateway* gateway_ = nullptr;
    std::shared_ptr<WaitService> waits_ = std::make_shared<WaitService>();
    TDataSetState state_ = TDataSetState::Inactive;
    bool filtered_ = false;
    std::string filterText_;

    std::vector<std::int32_t> visible_;
    int current_ = -1;
    bool bof_ = true;
    bool eof_ = true;

    RowValues pending_;
    std::vector<char> assigned_;
    // The snapshot row being edited: the cursor may move while the edit
    // waits for rows still arriving.
    std::int32_t editRow_ = -1;

    DataListeners listeners_;
    // Snapshot rows the view has taken over; rows from here on that pass
    // the filter join the view when they arrive.
    std::int32_t takenOver_ = 0;
    // A failed read was told to someone (a waiter or onLoadFailed).
    bool failureTold_ = false;
    // A wait for the rows runs: it tells a failure itself.
    bool waiting_ = false;
    int disabled_ = 0;
    // Writes under way: the waits of a write run events, and others' changes
    // applied then would move the rows the write holds by index.
    int writing_ = 0;
    // The strongest event held back while disabled: Reset > RowsArrived >
    // CurrentMoved > StateChanged.
    std::optional<DataEvent> held_;

    // Recent search results, newest first; any write clears them.
    struct CachedSearch {
        std::string needle;
        std::vector<int> fields;
        std::vector<std::int32_t> rows;
        scan::RowTexts texts;  // for small results: what narrowing reads
    };
    std::list<CachedSearch> searches_;
};
