#pragma once
// Waiting while another program holds a SQLite file's lock. SQLite's own
// busy timeout sleeps in long stretches and tells nobody; this handler waits
// in short steps up to the time limit, and on the thread that owns the
// tables reports the wait (after a moment, the user sees which file is held
// and may cancel). Cancel or the limit makes the statement fail with
// SQLITE_BUSY, which the callers turn into their "locked by another program"
// message; nothing is written.
#include <atomic>
#include <chrono>
#include <string>

struct sqlite3;

class SqliteLockWait {
public:
    // reports: whether waits are shown through reportLockWait (only on the
    // thread that owns the tables). stop, when given, ends a wait at once.
    SqliteLockWait(std::string path, int timeoutMs, bool reports, const std::atomic<bool>* stop = nullptr);
    SqliteLockWait(const SqliteLockWait&) = delete;
    SqliteLockWait& operator=(const SqliteLockWait&) = delete;

    // Makes this the connection's busy handler; must outlive the connection.
    void install(sqlite3* db);
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    // How long the current (or last) wait has lasted; -1 before any. Read
    // from other threads.
    int waitedMs() const { return waitedMs_; }

private:
    static int onBusy(void* self, int count);
    bool waitStep(int count);

    std::string path_;
    int timeoutMs_;
    bool reports_;
    const std::atomic<bool>* stop_;
    std::chrono::steady_clock::time_point start_{};
    std::atomic<int> waitedMs_{-1};
};

// Ends a wait shown for a lock when it goes out of scope: put one around each
// operation that may wait, so the box goes away once it is through (or failed).
class LockWaitScope {
public:
    LockWaitScope() = default;
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;
};

// Whether a lock wait is shown now (the box is up).
bool lockWaitShown();
// Reports a lock wait on path that lasted waitedMs so far; false once the
// user cancelled. Quiet for the first moment.
bool showLockWait(const std::string& path, int waitedMs);
