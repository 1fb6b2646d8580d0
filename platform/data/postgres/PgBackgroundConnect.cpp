#include "PgBackgroundConnect.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int limitMs(const PgConnectionInfo& info, PGconn* conn) {
    int seconds = info.connectTimeoutS.value_or(0);
    if (!info.connectTimeoutS) {
        if (PQconninfoOption* options = pq().PQconninfo(conn)) {
            for (const PQconninfoOption* o = options; o->keyword; ++o)
                if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val) seconds = std::atoi(o->val);
            pq().PQconninfoFree(options);
        }
    }
    // libpq counts 1 as 2 s.
    if (seconds <= 0) return kLongestBackgroundConnectMs;
    return std::max(seconds, 2) * 1000;
}

}  // namespace

PGconn* connectInBackground(const PgConnectionInfo& info, const std::string& conninfo, const SocketWait& wait,
                            const std::function<bool()>& stopping) {
    PGconn* conn = pq().PQconnectStart(conninfo.c_str());
    if (!conn) return nullptr;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs(info, conn));
    PostgresPollingStatusType state =
        pq().PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (state == PGRES_POLLING_FAILED || stopping() || left <= 0) {
            pq().PQfinish(conn);
            return nullptr;
        }
        // The socket can change between calls (another address of the host).
        if (wait(pq().PQsocket(conn), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, static_cast<int>(left)))
            state = pq().PQconnectPoll(conn);
    }
    return conn;
}
