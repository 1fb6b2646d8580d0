#include "SqliteLockWait.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "WaitProgress.h"

namespace {

constexpr int kStepMs = 20;
// Short waits pass without a box flashing up.
constexpr int kQuietMs = 300;

// Only the thread that owns the tables shows waits, so no lock.
bool& shown() {
    static bool value = false;
    return value;
}

}  // namespace

SqliteLockWait::SqliteLockWait(std::string path, int timeoutMs, bool reports, const std::atomic<bool>* stop)
    : path_(std::move(path)), timeoutMs_(timeoutMs), reports_(reports), stop_(stop) {}

void SqliteLockWait::install(sqlite3* db) { sqlite3_busy_handler(db, &SqliteLockWait::onBusy, this); }

int SqliteLockWait::onBusy(void* self, int count) {
    return static_cast<SqliteLockWait*>(self)->waitStep(count) ? 1 : 0;
}

bool SqliteLockWait::waitStep(int count) {
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) start_ = now;
    const int waited = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
    waitedMs_ = waited;
    if (waited >= timeoutMs_ || (stop_ && *stop_)) return false;
    if (reports_ && !showLockWait(path_, waited)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, timeoutMs_ - waited)));
    return true;
}

bool showLockWait(const std::string& path, int waitedMs) {
    if (waitedMs < kQuietMs) {
        keepPainted();
        return true;
    }
    shown() = true;
    return reportLockWait(path, waitedMs);
}

bool lockWaitShown() { return shown(); }

LockWaitScope::~LockWaitScope() {
    if (!shown()) return;
    shown() = false;
    reportLockWait({}, 0, true);
}
