#pragma once
// Finds out, on a thread of its own, whether the server a connection string
// names takes a login now, so that a program connecting again by itself
// never waits on the window thread for a server that does not answer. The
// destructor stops the attempt at once.
#include <atomic>
#include <string>
#include <thread>

#include "PgConnectionInfo.h"

class PgServerProbe {
public:
    enum class State { Trying, Answered, Failed };

    // Throws EDatabaseError for a connection string it cannot use.
    explicit PgServerProbe(const std::string& connectionString);
    ~PgServerProbe();
    PgServerProbe(const PgServerProbe&) = delete;
    PgServerProbe& operator=(const PgServerProbe&) = delete;

    State state() const { return state_; }

private:
    void run();

    PgConnectionInfo info_;
    std::atomic<bool> stop_{false};
    std::atomic<State> state_{State::Trying};
    std::thread thread_;  // last: starts once the rest is in place
};
