#pragma once
// The server probe of the PostgreSQL engine: a login tried on a thread of
// its own, given up as soon as the probe is destroyed.
#include <atomic>
#include <string>
#include <thread>

#include "PgConnectionInfo.h"
#include "ServerProbe.h"

class ConnectionString;

class PgServerProbe : public ServerProbe {
public:
    // Throws EDatabaseError for settings it cannot use.
    explicit PgServerProbe(const ConnectionString& settings);
    ~PgServerProbe() override;
    PgServerProbe(const PgServerProbe&) = delete;
    PgServerProbe& operator=(const PgServerProbe&) = delete;

    State state() const override { return state_; }

private:
    void run();

    PgConnectionInfo info_;
    std::atomic<bool> stop_{false};
    std::atomic<State> state_{State::Trying};
    std::thread thread_;  // last: starts once the rest is in place
};
