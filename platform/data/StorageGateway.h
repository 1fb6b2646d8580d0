#pragma once
// Where a table's rows live. A StorageEngine is one open database (a file or
// a server); it opens tables as StorageGateways. A gateway owns all talk with
// the database and the snapshot of one table: reading it (maybe finishing on
// a thread of its own), the schema, and the three guarded writes. It knows
// nothing of cursors, filters or listeners; TableView does.
//
// Rules every engine keeps:
// - Failures throw EDatabaseError with a message for the user, prefixed with
//   the request's component ("ADOTable1: ...") and naming the file, server,
//   table or field concerned.
// - A failed write changes neither the database nor the snapshot.
// - update() and remove() check the row against the snapshot: a row another
//   program changed or removed since it was read is never overwritten; the
//   write throws saying which happened, and the row as now stored comes to
//   the snapshot through takeChanges().
// - Every call comes from the thread that opened the gateway. A background
//   read calls TableRequest::loaded once, on its own thread, when it ends.
// - Rows arrive in order and stay: the snapshot holds the rows that arrived,
//   and a read that fails keeps them (its LoadState says why the rest is
//   missing). Writes need the load complete; after a failed one they throw.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FieldType.h"
#include "RowBatch.h"
#include "Snapshot.h"

// A row as another user or program left it: its values in field order, or
// nullopt when it was deleted.
struct RowChange {
    std::int64_t id = 0;
    std::optional<RowValues> values;
    // The gateway's write clock when reading it began: a change read before
    // our own later write of the row is older than what the row shows.
    std::uint64_t readAt = 0;
};

// What taking one over did to the snapshot, at which snapshot row.
struct AppliedChange {
    enum class Kind { Added, Changed, Removed };
    Kind kind = Kind::Changed;
    std::int32_t row = -1;
};

// How far a table's rows have come in: still arriving (in the background),
// all in, or ended early by a failure. Engines that read everything at open
// are Complete from the start.
struct LoadState {
    enum class Phase { Loading, Complete, Failed };
    Phase phase = Phase::Complete;
    std::string error;  // Failed: why, for the user, naming the file or server (no component prefix)

    bool loading() const { return phase == Phase::Loading; }
    bool complete() const { return phase == Phase::Complete; }
    bool failed() const { return phase == Phase::Failed; }

    // A read that ended after `arrived` of the table's `total` rows (-1:
    // they could not be counted either); why names the file or server.
    static LoadState cutShort(std::int64_t arrived, std::int64_t total, const std::string& why) {
        const std::string part =
            total < 0 ? "Only the first " + std::to_string(arrived) + " rows of the table"
                      : "Only " + std::to_string(arrived) + " of the table's " + std::to_string(total) + " rows";
        return {Phase::Failed, part + " could be read. " + why};
    }
    // What a write is told after a failed read.
    std::string writesRefused() const {
        return "Changes are refused because the table could not be read in full; nothing was stored. " + error;
    }
};

// Text kept beside one row, in a table of its own next to the row's table
// (TableRequest::attachments): a key no other row's attachment has, the
// body, and when it was last stored. Other programs may write the row's
// table without knowing of it, so a row may have none.
struct RowAttachment {
    std::string key;
    std::string body;
    std::int64_t changedMs = 0;  // milliseconds since 1970, UTC

    bool operator==(const RowAttachment&) const = default;
};

// The attachments of many new rows, one row of this batch each: its key
// (empty: none), its body and when it was stored (milliseconds, as text).
RowBatch attachmentBatch(const std::vector<RowAttachment>& attachments);
RowAttachment attachmentAt(const RowBatch& attachments, std::size_t row);

struct TableSchema {
    std::vector<std::string> fieldNames;
    std::vector<TFieldType> fieldTypes;
    int keyField = -1;  // the field holding the row's auto-numbered ID, or -1 (IDs kept beside the snapshot)
};

struct TableRequest {
    std::string component;                    // error prefix, the table component's name
    std::string table;                        // table name as the program writes it
    std::vector<std::string> requiredFields;  // any case; opening fails naming the first one missing
    bool wholeTableAtOnce = false;            // no background read (a filter will look at every row at once)
    // The table beside this one that keeps an attachment per row (empty:
    // none). It is made, with what removes a row's attachment with the
    // row, where the database may be written and it is missing.
    std::string attachments;
    // Called once on the loader's thread when a background read ends, well
    // or not; the owner then calls poll() on its own thread.
    std::function<void()> loaded;
};

class StorageGateway {
public:
    virtual ~StorageGateway() = default;

    virtual const TableSchema& schema() const = 0;

    // --- reading ------------------------------------------------------------
    // The rows that arrived, in table order. While loading, more follow.
    virtual const Snapshot& snapshot() const = 0;
    // Rows the table holds: while loading what is known at open, which may
    // be more (rows below it may not have arrived yet, and a read that ends
    // with fewer shrinks the view to them), afterwards snapshot().rowCount().
    virtual std::int32_t rowCount() const = 0;
    virtual const LoadState& loadState() const = 0;
    // Takes over what a background read has brought, without waiting.
    virtual const LoadState& poll() = 0;
    // Waits until a background read ends, well or not.
    virtual const LoadState& finishLoad() = 0;
    // The ID the database knows the row by.
    virtual std::int64_t rowId(std::int32_t row) const = 0;

    // Whether others' changes can reach the table now: false while an
    // engine that listens for them has lost its connection (it connects
    // again by itself).
    virtual bool online() const { return true; }

    // --- guarded writes (every row must be in: they wait for a read still
    // going on, and throw when it failed, leaving the database as it was) ---
    // Stores a new row (nullopt: the database's default, e.g. the next ID) and
    // appends it as stored to the snapshot. Returns its snapshot row;
    // rowId(row) is the ID the database gave it.
    virtual std::int32_t insert(const RowValues& values) = 0;
    // Stores the assigned fields of values into row.
    virtual void update(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) = 0;
    virtual void remove(std::int32_t row) = 0;
    // Stores many new rows as insert() does, in one transaction: all or
    // none. progress(rowsStored) is asked now and then; false cancels, stores
    // nothing and returns false. The snapshot takes the rows once all are in
    // (progress may be asked meanwhile with every row stored: too late to cancel).
    using InsertProgress = std::function<bool(std::size_t rowsStored)>;
    virtual bool insertAll(const RowBatch& rows, const InsertProgress& progress) = 0;

    // Stores many rows as insertAll() does and, in the same transaction, the
    // attachment of each (row i of attachments, see attachmentBatch, goes
    // with row i). Engines without an atomic form store them after the rows.
    virtual bool insertAllWith(const RowBatch& rows, const RowBatch& attachments, const InsertProgress& progress);
    // Removes the rows as remove() does, in one transaction: all or none. A
    // row another program changed or deleted since refuses the whole of it.
    // progress(rowsRemoved) is asked now and then; false cancels and keeps
    // every row. Engines without an atomic form remove one by one.
    virtual bool removeAll(const std::vector<std::int32_t>& rows, const InsertProgress& progress);
    // The snapshot row holding the live row with this ID, or -1.
    virtual std::int32_t rowOfId(std::int64_t id) = 0;

    // --- attachments (TableRequest::attachments) ----------------------------
    // Whether the table for them is there: reads find none and stores throw
    // without it.
    virtual bool hasAttachments() const { return false; }
    virtual std::optional<RowAttachment> attachment(std::int64_t id);
    // Every attachment as now stored, in ID order; false from visit stops.
    using AttachmentVisit = std::function<bool(std::int64_t id, const RowAttachment& attachment)>;
    virtual void forEachAttachment(const AttachmentVisit& visit);
    // Stores (or replaces) the attachments of rows by ID, in one transaction;
    // throws when there is no table for them, or a key is another row's.
    virtual void storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items);

    // --- others' changes ----------------------------------------------------
    // Starts following what other users or programs store in the table;
    // `waiting` is called on any thread when changes wait to be taken.
    // Engines that cannot follow them ignore it.
    virtual void watch(std::function<void()> waiting) { (void)waiting; }
    // Takes the changes that came (others', and rows a refused write read
    // again) into the snapshot, once the whole table is in. Those of the
    // snapshot row `held` (a row being edited, or -1) wait for a later call.
    virtual std::vector<AppliedChange> takeChanges(std::int32_t held) = 0;
    // Reads the whole table again, in the background where the engine can;
    // what differs comes through takeChanges.
    virtual void refresh() = 0;
    // What a write is told when the row it started from was changed or
    // deleted by someone else (without the component's prefix).
    virtual std::string changedElsewhere(bool deleted) const = 0;
};

class StorageEngine {
public:
    virtual ~StorageEngine() = default;
    // What messages name: the absolute file path, or the server and database.
    virtual const std::string& location() const = 0;
    // Writes will fail (file or connection opened for reading).
    virtual bool readOnly() const = 0;
    // An engine that can only write after converting the database (asks the
    // user through its WaitService first).
    virtual bool convertsBeforeWriting() const { return false; }
    // How long a write waits for another program's lock before failing.
    virtual void setBusyTimeoutMs(int ms) = 0;
    // Throws when the table or a required field is missing.
    virtual std::unique_ptr<StorageGateway> openTable(const TableRequest& request) = 0;
};
