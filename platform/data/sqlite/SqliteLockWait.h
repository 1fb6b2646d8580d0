#pragma once
// Waiting while another program holds a SQLite file's lock. SQLite's own
// busy timeout sleeps in long stretches and tells nobody; this handler waits
// in short steps up to the time limit, and on the thread that owns the
// tables shows the wait through the connection's WaitService (after a
// moment, the user sees which file is held and may cancel). Cancel or the
// limit makes the statement fail with SQLITE_BUSY, which the callers turn
// into their "locked by another program" message; nothing is written.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "WaitService.h"

struct sqlite3;

class SqliteLockWait {
public:
    // waits: where waits are shown (only on the thread that owns the
    // tables), or nullptr. stop, when given, ends a wait at once.
    SqliteLockWait(std::string path, int timeoutMs, WaitService* waits, const std::atomic<bool>* stop = nullptr);
    SqliteLockWait(const SqliteLockWait&) = delete;
    SqliteLockWait& operator=(const SqliteLockWait&) = delete;

    // Makes this the connection's busy handler; must outlive the connection.
    void install(sqlite3* db);
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }
    // How long the current (or last) wait has lasted; -1 before any. Read
    // from other threads.
    int waitedMs() const { return waitedMs_; }
    // One step of a shown wait for this file (also for another thread's
    // wait on it); false once the user cancelled.
    bool showStep();
    // The operation that waited is through (or failed): the box goes.
    void endShown() { shown_.reset(); }

private:
    static int onBusy(void* self, int count);
    bool waitStep(int count);

    std::string path_;
    int timeoutMs_;
    WaitService* waits_;
    const std::atomic<bool>* stop_;
    std::chrono::steady_clock::time_point start_{};
    std::atomic<int> waitedMs_{-1};
    std::optional<Waiting> shown_;
};

// Ends a shown lock wait when it goes out of scope: put one around each
// operation that may wait, so the box goes away once it is through.
class LockWaitScope {
public:
    explicit LockWaitScope(SqliteLockWait& wait) : wait_(wait) {}
    ~LockWaitScope() { wait_.endShown(); }
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;

private:
    SqliteLockWait& wait_;
};
