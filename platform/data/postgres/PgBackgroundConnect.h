#pragma once
// A connection made off the window thread, where no one waits in a box: it
// never blocks longer than the caller's wait for its socket, and gives up
// after the connect timeout as libpq settled it, or after
// kLongestBackgroundConnectMs when none is set, since no Cancel can end it.
#include <functional>

#include "PgConnectionInfo.h"
#include "PgLibrary.h"

inline constexpr int kLongestBackgroundConnectMs = 30000;

// Waits up to ms for the socket fd to be ready for events (POLLIN or
// POLLOUT); true when it is. Returns early whenever the caller wants to
// look at its stop flag.
using SocketWait = std::function<bool(int fd, short events, int ms)>;

// Starts and drives a connection; nullptr unless it is up. The caller
// finishes what it returns (PQfinish).
PGconn* connectInBackground(const PgConnectionInfo& info, const std::string& conninfo, const SocketWait& wait,
                            const std::function<bool()>& stopping);
