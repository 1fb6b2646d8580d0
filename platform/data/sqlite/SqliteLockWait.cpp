/*
 * Decides, each time SQLite finds the file locked, whether to try again or give up. install()
 * registers onBusy with this object as context, so each busy call ends in waitStep. There the
 * elapsed time, the stop flag and a cancelled shown wait can each end the wait; otherwise it
 * sleeps briefly and asks SQLite to retry.
 */
#include "SqliteLockWait.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace {

constexpr int kStepMs = 20;

}  // namespace

SqliteLockWait::SqliteLockWait(std::string path, int timeoutMs, WaitService* waits, const std::atomic<bool>* stop)
    : path_(std::move(path)), timeoutMs_(timeoutMs), waits_(waits), stop_(stop) {}

void SqliteLockWait::install(sqlite3* db) { sqlite3_busy_handler(db, &SqliteLockWait::onBusy, this); }

int SqliteLockWait::onBusy(void* self, int count) {
    return static_cast<SqliteLockWait*>(self)->waitStep(count) ? 1 : 0;
}

bool SqliteLockWait::waitStep(int count) {
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts from 0 for each new lock, so the clock restarts there.
    if (count == 0) start_ = now;
    const int waited = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
    waitedMs_ = waited;
    if (waited >= timeoutMs_ || (stop_ && *stop_)) return false;
    if (waits_ && !showStep()) return false;
    // The last step is cut to what is left: at a limit of 1000 ms with 990 ms waited, it sleeps 10
    // ms, not 20.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, timeoutMs_ - waited)));
    return true;
}

bool SqliteLockWait::showStep() {
    if (!waits_) return true;
    if (!shown_)
        shown_.emplace(*waits_,
                       "Another program holds the database file '" + path_ + "'.\nWaiting for it to let go...");
    return shown_->goOn();
}
