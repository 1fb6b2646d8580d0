// The hooks of StorageGateway.h. The poster may be called from the
// loader thread while the GUI thread installs it, hence the mutex.
#include <mutex>

#include "StorageGateway.h"

namespace {

std::mutex& hookMutex() {
    // Built on first use, as are the hooks below, so installing one from another file's static
    // initializer works whatever the order.
    static std::mutex mutex;
    return mutex;
}

OwnerThreadPoster& poster() {
    static OwnerThreadPoster value;
    return value;
}

OwnerThreadWait& ownerWait() {
    static OwnerThreadWait value;
    return value;
}

UserQuestion& question() {
    static UserQuestion value;
    return value;
}

}  // namespace

void setOwnerThreadPoster(OwnerThreadPoster value) {
    std::lock_guard lock(hookMutex());
    poster() = std::move(value);
}

bool hasOwnerThreadPoster() {
    std::lock_guard lock(hookMutex());
    return static_cast<bool>(poster());
}

void postToOwnerThread(std::function<void()> work) {
    OwnerThreadPoster post;
    {
        std::lock_guard lock(hookMutex());
        // Copied under the lock and called outside it: a hook that installs or queries hooks
        // itself would otherwise deadlock on this non-recursive mutex.
        post = poster();
    }
    // With no poster installed the work is dropped, not run on the calling thread.
    if (post) post(std::move(work));
}

void setOwnerThreadWait(OwnerThreadWait value) {
    std::lock_guard lock(hookMutex());
    ownerWait() = std::move(value);
}

bool hasOwnerThreadWait() {
    std::lock_guard lock(hookMutex());
    return static_cast<bool>(ownerWait());
}

bool waitOnOwnerThread(const std::string& what, const std::function<bool()>& ready) {
    OwnerThreadWait wait;
    {
        std::lock_guard lock(hookMutex());
        wait = ownerWait();
    }
    // With no wait installed, ready() is asked just once and its answer returned, so false can
    // mean "not yet".
    return wait ? wait(what, ready) : ready();
}

void setUserQuestion(UserQuestion value) {
    std::lock_guard lock(hookMutex());
    question() = std::move(value);
}

bool askUser(const std::string& text) {
    UserQuestion ask;
    {
        std::lock_guard lock(hookMutex());
        ask = question();
    }
    // With nobody to ask, the answer is no.
    return ask && ask(text);
}
