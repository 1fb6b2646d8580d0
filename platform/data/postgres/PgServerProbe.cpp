#include "PgServerProbe.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "ConnectionString.h"
#include "PgBackgroundConnect.h"

namespace {
// How often the attempt looks at its stop flag.
constexpr int kSliceMs = 50;
constexpr const char* kConnectionName = "contact book reconnect";
}  // namespace

PgServerProbe::PgServerProbe(const ConnectionString& settings) : info_(PgConnectionInfo::from(settings)) {
    pq();  // loaded here, not first on the thread
    thread_ = std::thread([this] { run(); });
}

PgServerProbe::~PgServerProbe() {
    stop_ = true;
    thread_.join();
}

void PgServerProbe::run() {
    const auto wait = [](int fd, short events, int ms) {
        pollfd p{fd, events, 0};
        int rc;
        while ((rc = ::poll(&p, 1, std::min(ms, kSliceMs))) < 0 && errno == EINTR) {
        }
        return rc > 0;
    };
    const std::string conninfo = info_.conninfo + " fallback_application_name='" + kConnectionName + "'";
    PGconn* conn = connectInBackground(info_, conninfo, wait, [this] { return stop_.load(); });
    if (conn) pq().PQfinish(conn);
    state_ = conn ? State::Answered : State::Failed;
}
