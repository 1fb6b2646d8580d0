#include "WaitProgress.h"

namespace {
// Only the thread that owns the tables waits on the server, so no lock.
WaitProgress& hook() {
    static WaitProgress value;
    return value;
}
}  // namespace

void setWaitProgress(WaitProgress value) { hook() = std::move(value); }

bool reportWait(const std::string& what, int waitedMs, bool done) {
    return !hook() || hook()(what, waitedMs, done);
}
