#pragma once
// Reads the rest of a big Jet table on a thread of its own, so the window
// that shows it appears before the last row is in. The reader is the
// thread's alone until finish() joins it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "JetReader.h"

class JetLoad {
public:
    // ended is called on the thread when reading ends, well or not.
    JetLoad(std::unique_ptr<jet::TableReader> reader, std::function<void()> ended);
    ~JetLoad();  // stops reading and waits for the thread
    JetLoad(const JetLoad&) = delete;
    JetLoad& operator=(const JetLoad&) = delete;

    // Whether reading has ended: finish() will not wait.
    bool ended() const { return ended_; }
    // Waits for the thread. The rows read: all of them, or on failure those
    // before it, with the message in error.
    jet::TableData finish(std::string& error);

private:
    void run();

    std::unique_ptr<jet::TableReader> reader_;
    std::function<void()> endedCall_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    bool rowsWhole_ = true;  // false: memory ran out in the middle of a row
    std::string error_;
    std::thread thread_;
};
