/*
 * Drives a TableReader in steps on a thread; error_ and rowsWhole_ are plain fields the thread
 * writes, so they are read only after a join.
 */
#include "JetLoad.h"

#include <exception>
#include <new>

#include "DataError.h"

// thread_ is declared last, so the members run() uses exist before it starts.
JetLoad::JetLoad(std::unique_ptr<jet::TableReader> reader, std::function<void()> ended)
    : reader_(std::move(reader)), endedCall_(std::move(ended)), thread_([this] { run(); }) {}

JetLoad::~JetLoad() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

jet::TableData JetLoad::finish(std::string& error) {
    if (thread_.joinable()) thread_.join();
    error = error_;
    // Running out of memory may leave a row half stored, so no rows are handed over.
    if (!rowsWhole_) return jet::TableData();
    return reader_->take();
}

void JetLoad::run() {
    // Steps short enough that closing the table does not wait for long.
    constexpr std::size_t kStep = 8192;
    try {
        while (!stop_ && reader_->read(kStep)) {
        }
        if (stop_) error_ = "The table was closed while it was being read.";
    } catch (const std::bad_alloc& e) {
        error_ = userMessage(e, "read the whole table");
        rowsWhole_ = false;
    } catch (const std::exception& e) {
        error_ = userMessage(e, "read the whole table");
    }
    // Set before the call, so a callback that asks ended() gets true.
    ended_ = true;
    if (endedCall_ && !stop_) endedCall_();
}
