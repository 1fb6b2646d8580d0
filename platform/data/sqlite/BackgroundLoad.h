#pragma once
// Reads a big table on a thread of its own, so the window that shows it can
// appear before the last row is in. The thread has its own connection and
// reads in one transaction: the first rows it hands over early are those of
// the finished snapshot. Nothing else touches its data until finish() joins it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "RowReader.h"
#include "Snapshot.h"
#include "SqliteLockWait.h"

class BackgroundLoad {
public:
    struct Plan {
        std::string path;
        std::string sql;    // the SELECT of readRows' columns
        std::string table;  // the table's name, quoted
        RowLayout layout;
        std::size_t reserveBytes = 0;  // the file's size
        std::size_t reserveRows = 0;
        int busyTimeoutMs = 0;
        std::int32_t firstRows = 0;   // how many rows preview() hands over
        std::function<void()> ended;  // called on the thread when reading ends, well or not
    };
    struct Rows {
        Snapshot snapshot;
        std::vector<std::int64_t> rowIds;
        std::int64_t counted = -1;  // after a failed read: the table's rows, or -1 when counting failed too
    };
    struct Preview {
        // The rows the table holds or more: the span of its row IDs, which
        // costs two seeks where counting reads every page a second time.
        std::int64_t rowsAtMost = 0;
        Rows rows;
    };

    explicit BackgroundLoad(Plan plan);
    ~BackgroundLoad();  // stops reading and waits for the thread
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    // Waits for the first rows. Throws EDatabaseError (the
    // message without component) when reading failed before them. While the
    // thread waits for another program's lock, lockWaiting is told how long
    // it has waited; false gives up (the read then fails as locked).
    Preview preview(const std::function<bool(int waitedMs)>& lockWaiting = {});
    // Whether reading has ended: finish() will not wait.
    bool ended() const { return ended_; }
    // Waits for the rest. On failure returns false with the message in error;
    // rows then hold those read before it (a damaged page ends the read there)
    // and how many the table holds.
    bool finish(Rows& rows, std::string& error);

private:
    void run();
    void read(sqlite3* db);
    std::int64_t rowsAtMost(sqlite3* db) const;
    std::int64_t count(sqlite3* db) const;
    std::int64_t countAfterFailure(sqlite3* db) const noexcept;  // -1: that failed too

    Plan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    SqliteLockWait lockWait_;
    std::promise<Preview> previewPromise_;
    std::future<Preview> previewFuture_;
    bool previewSent_ = false;  // only the thread reads and writes it
    Rows rows_;
    bool rowsWhole_ = true;  // false: a failure came in the middle of a row
    std::string error_;
    std::thread thread_;
};
