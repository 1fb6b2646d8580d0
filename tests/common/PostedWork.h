#pragma once
// Stands in for the program's event loop in tests without one: collects what
// the data layer posts to the owner thread, to be run when the test says.
// Otherwise (waits shown, questions) as RecordedWaits: made before the
// connection opens.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "RecordedWaits.h"

class PostedWork : public RecordedWaits {
public:
    PostedWork() = default;
    PostedWork(const PostedWork&) = delete;
    PostedWork& operator=(const PostedWork&) = delete;

    bool postsToOwnerThread() const override { return true; }
    void postToOwnerThread(std::function<void()> work) override {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }

    // Waits for the end of the read to be posted and runs it; false when it never was.
    bool runEndOfRead() {
        for (int i = 0; i < 30000; ++i) {
            std::function<void()> work;
            {
                const std::lock_guard lock(mutex_);
                if (!posted_.empty()) work = posted_.front();
            }
            if (work) {
                work();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Runs what was posted so far.
    void runPosted() {
        std::vector<std::function<void()>> work;
        {
            const std::lock_guard lock(mutex_);
            work.swap(posted_);
        }
        for (auto& w : work) w();
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return posted_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};
