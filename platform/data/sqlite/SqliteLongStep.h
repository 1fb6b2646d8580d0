#pragma once
// A statement that runs on without giving a row: on a view over an endless
// recursive query SQLite would work at full speed for ever. Where someone
// can cancel, the wait shows through the connection's WaitService after a
// moment, with Cancel; where nobody can (the command line), the statement
// is stopped once it has run for the connection's busy timeout without a
// row. Either makes it fail with SQLITE_INTERRUPT, which describeFailure
// words. Only the time since the statement began or last gave a row counts,
// so a long read of many rows is never stopped.
#include <chrono>
#include <optional>
#include <string>

#include "WaitService.h"

struct sqlite3;
class SqliteLockWait;

class SqliteLongStep {
public:
    // The limit is the lock wait's time limit, which follows the connection's busy timeout.
    SqliteLongStep(std::string path, const SqliteLockWait& limit, WaitService& waits);
    SqliteLongStep(const SqliteLongStep&) = delete;
    SqliteLongStep& operator=(const SqliteLongStep&) = delete;

    // On the connection of the thread that owns the tables; must outlive it.
    void install(sqlite3* db);

private:
    using Clock = std::chrono::steady_clock;
    static int onTrace(unsigned event, void* self, void*, void*);
    static int onProgress(void* self);
    // False stops the statement.
    bool goOn();

    std::string path_;
    const SqliteLockWait& limit_;
    WaitService& waits_;
    bool moved_ = true;  // a statement began, gave a row or ended since goOn() last looked
    Clock::time_point since_{};
    std::optional<Waiting> shown_;
};
