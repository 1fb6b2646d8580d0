#pragma once
// Follows what other programs store in one table of a SQLite file, on a
// thread with its own read-only connection. Every kPollMs it asks the file
// whether anyone committed (PRAGMA data_version, which costs no read of the
// table). When someone did and the table has its change log (ChangeLog.h),
// it reads the IDs noted since the last pass and just those rows; otherwise
// (no log, or entries pruned since) it reads every row once and compares
// each with a fingerprint kept from last time (its ID and a hash of its
// fields). Either way it hands over only the rows that were added, changed
// or deleted, read in one read transaction. The window thread never waits
// for it.
//
// The connection is opened, and the file's version taken, before the
// snapshot is read: if nobody committed between then and the first pass,
// that pass is the snapshot's state; otherwise the whole table is handed over
// once to be compared with the snapshot. So it is when a file was renamed
// over the one followed: the connection moves to the new file, whose rows
// are handed over as a whole.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RowReader.h"
#include "Snapshot.h"
#include "SqliteFile.h"
#include "StorageGateway.h"

struct sqlite3;

class SqliteWatch {
public:
    static constexpr int kPollMs = 200;

    struct Plan {
        std::string path;
        std::string sql;       // the SELECT of readRows' columns, in row id order
        std::string rowSql;    // the same columns of the row whose row id is bound
        std::string logTable;  // the table whose change log is read; empty: whole passes only
        RowLayout layout;
        // The owner's write clock, taken before each pass (RowChange::readAt).
        std::function<std::uint64_t()> clock;
        std::function<void(std::vector<RowChange>)> changed;
        std::function<void(Snapshot, std::vector<std::int64_t>, std::uint64_t readAt)> wholeTable;
        // After each pass that read the file: how many of the table's rows it
        // read. Optional; told once changed or wholeTable was.
        std::function<void(std::int64_t rowsRead)> passed;
    };

    // Opens the connection and takes the file's version (and where the
    // change log of logTable stands, if it has one; empty: whole passes
    // only); nullptr when the file cannot be opened a second time (it is
    // then not followed).
    static std::unique_ptr<SqliteWatch> beforeReading(const std::string& path, const std::string& logTable);
    // Before start(), inside the transaction of `writer` that made the
    // change log: when nobody committed since the version was taken, the
    // first pass reads what others commit later from the log.
    void logMade(sqlite3* writer);
    ~SqliteWatch();
    SqliteWatch(const SqliteWatch&) = delete;
    SqliteWatch& operator=(const SqliteWatch&) = delete;

    // Starts following, once the snapshot is complete.
    void start(Plan plan);
    bool started() const { return thread_.joinable(); }
    // Looks at the file now, without waiting for the next poll: what
    // changed since the last pass (every row when there is no log).
    void passNow();

private:
    enum class Pass {
        First,     // fingerprints of the snapshot's state
        Replaced,  // a new file: fingerprints, and every row handed over
        Changes,
    };
    struct Fingerprint {
        std::int64_t id;
        std::uint64_t hash;  // kGone: deleted since the last whole pass
    };

    SqliteWatch(sqlite3* db, std::string logTable) : db_(db), logTable_(std::move(logTable)) {}
    void run();
    // Waits for the next poll or passNow(); false once stopping.
    bool wait(bool& now);
    // The version now; false when the file is busy (asked again next time).
    bool version(std::int64_t& out) const;
    // The schema version db reads and, at that version, whether the table
    // has its log and its last sequence; false when it cannot be read.
    bool lookAtLog(sqlite3* db);
    // The connection onto a file renamed over ours; false while the path
    // names no database that opens.
    bool reopen();
    // One pass in one read transaction; false when the file was busy or the
    // read failed (tried again at the next commit or poll).
    bool pass(Pass kind);
    enum class LogRead { Done, Pruned, Failed };
    // The rows the log names after logSeq_ up to last; Pruned when some of
    // its entries are gone, so that every row must be compared.
    // compare: only rows that differ from their fingerprints; otherwise
    // every row named (the fingerprints are newer than the snapshot).
    LogRead logPass(std::uint64_t readAt, std::int64_t last, bool compare, std::vector<RowChange>& changes);
    // Every row read for its fingerprint, and compared with the last one.
    bool wholePass(bool compare, std::uint64_t readAt, std::vector<RowChange>& changes);
    bool handOver(std::vector<RowChange> changes);
    // Every row, to be compared with the snapshot.
    bool handOverWhole(std::uint64_t readAt);
    std::vector<Fingerprint>::iterator find(std::int64_t id);
    std::uint64_t known(std::int64_t id);  // kGone when not shown
    void note(std::int64_t id, std::uint64_t hash);

    sqlite3* db_;
    FileId opened_;  // the file db_ has open
    std::string logTable_;
    Plan plan_;
    std::int64_t snapshotVersion_ = 0;  // taken before the snapshot was read
    std::int64_t version_ = 0;
    std::int64_t rowsRead_ = 0;              // by the pass under way
    std::int64_t schemaVersion_ = -1;        // when the log was last looked at
    bool logged_ = false;                    // the table has its change log
    std::optional<std::int64_t> logSeq_;     // the log's last sequence the fingerprints hold
    std::vector<Fingerprint> fingerprints_;  // ascending by id
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool passNow_ = false;
    std::thread thread_;
};
