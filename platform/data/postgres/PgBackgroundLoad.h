#pragma once
// Reads a big table on a thread of its own, so the window that shows it can
// appear before the last row is in. The thread opens a connection of its own
// from the session's settings (libpq's service and password files count as
// for the session) and takes over the snapshot the opening transaction
// exported: its rows are the state the row count and the first rows were read
// in. Nothing else touches its rows until finish() joins it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PgConnectionInfo.h"
#include "Snapshot.h"

class PgBackgroundLoad {
public:
    struct Plan {
        PgConnectionInfo info;
        int timeoutMs = 0;                  // the session's longest wait for an answer
        std::string snapshotId;             // pg_export_snapshot() of the opening transaction
        std::vector<std::string> settings;  // statements run in the transaction before the COPY
        std::string copySql;                // binary COPY ... TO STDOUT of every row
        std::string doing;                  // "read table 'Table1'"
        int fieldCount = 0;
        int keyField = 0;
        std::size_t reserveRows = 0;
        std::size_t reserveBytes = 0;
        std::function<void()> ended;  // called on the thread when reading ends, well or not
    };

    explicit PgBackgroundLoad(Plan plan);
    ~PgBackgroundLoad();  // stops reading and waits for the thread
    PgBackgroundLoad(const PgBackgroundLoad&) = delete;
    PgBackgroundLoad& operator=(const PgBackgroundLoad&) = delete;

    // Waits until the thread has taken over the exported snapshot, after
    // which the exporting transaction may end. False when that took longer
    // than ms; throws EDatabaseError (no component) when it failed before.
    bool awaitStarted(int ms);
    // Whether reading has ended: finish() will not wait.
    bool ended() const { return ended_; }
    // Waits for the rest. On failure returns false with the message in
    // error; rows then hold those read before it, in key order.
    bool finish(Snapshot& rows, std::string& error);

private:
    void run();
    void read();
    struct Published;

    Plan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::promise<void> startedPromise_;
    std::future<void> startedFuture_;
    bool startedSent_ = false;  // only the thread reads and writes it
    Snapshot rows_;
    std::string error_;
    // The thread's socket while its connection is open: closing the table
    // shuts it down, so that a read waiting for the server ends at once.
    std::mutex socketMutex_;
    int socket_ = -1;
    std::thread thread_;
};
