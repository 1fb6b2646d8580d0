#include "SqliteLongStep.h"

#include <sqlite3.h>

#include "SqliteLockWait.h"

namespace {

// Virtual machine steps between looks at the clock: a fraction of a millisecond.
constexpr int kStepsBetweenLooks = 10000;
// Statements quicker than this without a row (a count, a sort) never show a
// wait, so the windows' events are not run from inside them.
constexpr auto kQuietFor = std::chrono::milliseconds(100);

}  // namespace

SqliteLongStep::SqliteLongStep(std::string path, const SqliteLockWait& limit, WaitService& waits)
    : path_(std::move(path)), limit_(limit), waits_(waits) {}

void SqliteLongStep::install(sqlite3* db) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, &SqliteLongStep::onTrace, this);
    sqlite3_progress_handler(db, kStepsBetweenLooks, &SqliteLongStep::onProgress, this);
}

int SqliteLongStep::onTrace(unsigned event, void* self, void*, void*) {
    auto* step = static_cast<SqliteLongStep*>(self);
    step->moved_ = true;
    // The statement ended: its box goes with it.
    if (event == SQLITE_TRACE_PROFILE) step->shown_.reset();
    return 0;
}

int SqliteLongStep::onProgress(void* self) { return static_cast<SqliteLongStep*>(self)->goOn() ? 0 : 1; }

bool SqliteLongStep::goOn() {
    const auto now = Clock::now();
    if (moved_) {
        moved_ = false;
        since_ = now;
        shown_.reset();
        return true;
    }
    if (now - since_ < kQuietFor) return true;
    if (!waits_.userCanCancel()) return now - since_ < std::chrono::milliseconds(limit_.timeoutMs());
    if (!shown_)
        shown_.emplace(waits_, "The database file '" + path_ + "' is still working out the rows asked for.\n" +
                                   "Waiting for it to finish...");
    return shown_->goOn();
}
