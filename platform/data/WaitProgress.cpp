/*
 * Holds three replaceable callbacks, for waits, lock waits and quiet waits, and forwards each
 * report to the one installed.
 */
#include "WaitProgress.h"

namespace {
// Only the thread that owns the tables waits visibly, so no lock.
WaitProgress& hook() {
    // Built on first call, so setters work even during another file's static initialisation.
    static WaitProgress value;
    return value;
}

WaitProgress& lockHook() {
    static WaitProgress value;
    return value;
}
std::function<void()>& quietHook() {
    static std::function<void()> value;
    return value;
}
}  // namespace

void setWaitProgress(WaitProgress value) { hook() = std::move(value); }

// Without a callback the answer is true.
bool reportWait(const std::string& what, int waitedMs, bool done) { return !hook() || hook()(what, waitedMs, done); }

void setLockWaitProgress(WaitProgress value) { lockHook() = std::move(value); }

bool reportLockWait(const std::string& path, int waitedMs, bool done) {
    return !lockHook() || lockHook()(path, waitedMs, done);
}

void setQuietWait(std::function<void()> value) { quietHook() = std::move(value); }

void keepPainted() {
    // Calling an empty std::function would throw, hence the test.
    if (quietHook()) quietHook()();
}
