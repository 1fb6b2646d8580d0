#pragma once
// Stands in for the program's event loop in tests without one: collects what
// the data layer posts to the owner thread, to be run when the test says.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "StorageGateway.h"

class PostedWork {
public:
    PostedWork() {
        setOwnerThreadPoster([this](std::function<void()> work) {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(work));
        });
    }
    ~PostedWork() { setOwnerThreadPoster(nullptr); }
    PostedWork(const PostedWork&) = delete;
    PostedWork& operator=(const PostedWork&) = delete;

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
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return posted_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};
