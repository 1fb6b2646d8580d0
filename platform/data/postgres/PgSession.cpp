#include "PgSession.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "DataError.h"
#include "BackgroundAttempt.h"

namespace {

using Clock = std::chrono::steady_clock;

// libpq's messages span lines with tabs; a message box wants sentences:
// each line ends in a stop, and the last one's is left to the caller.
std::string sentences(const char* text) {
    std::string out;
    bool blank = false, lineEnd = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool space = *p == '\n' || *p == '\t' || *p == '\r' || *p == ' ';
        if (space) {
            blank = !out.empty();
            lineEnd = lineEnd || (*p == '\n' && !out.empty());
            continue;
        }
        if (lineEnd && std::string_view(".?!:;").find(out.back()) == std::string_view::npos) out.push_back('.');
        if (blank) out.push_back(' ');
        blank = lineEnd = false;
        out.push_back(*p);
    }
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// The text with a full stop, unless it already ends a sentence.
std::string withStop(const std::string& text) {
    return !text.empty() && (text.back() == '?' || text.back() == '!') ? text : text + ".";
}

std::string capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

bool refusedLogin(PGconn* conn, const std::string& why) {
    if (pq().PQconnectionNeedsPassword(conn)) return true;
    for (const char* sign : {"authentication failed", "no password supplied", "pg_hba.conf", "role \"", "password"}) {
        if (why.find(sign) != std::string::npos) return true;
    }
    return false;
}

std::string sqlState(const PGresult* result) {
    const char* state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// What the box says while the server is awaited.
std::string serverWaitText(const std::string& doing) {
    return "Waiting for the database server.\nTrying to " + doing + "...";
}

// A wait on the server: for the user's own action the box comes after a
// moment, with Cancel. In a background attempt a wait for an answer gives
// up instead; rows that keep coming are an answer, and are taken in full.
class ServerWait {
public:
    enum class For { Answer, Rows };
    ServerWait(WaitService& service, const std::string& doing, For what = For::Answer) : what_(what) {
        if (!BackgroundAttempt::active()) waiting_.emplace(service, serverWaitText(doing));
    }
    // False once the user cancelled, or the background attempt would need the box.
    bool goOn() {
        if (waiting_) return waiting_->goOn();
        return what_ == For::Rows || Clock::now() - start_ < std::chrono::milliseconds(kProgressBoxDelayMs);
    }

private:
    For what_;
    std::optional<Waiting> waiting_;
    Clock::time_point start_ = Clock::now();
};

}  // namespace

const char* const PgSession::kFindsOut =
    "The program finds out when the server answers again, before your next change, and tells you.";

PgSession::PgSession(PgConnectionInfo info, std::string component, std::shared_ptr<WaitService> waits)
    : info_(std::move(info)), component_(std::move(component)), waits_(std::move(waits)) {
    connect();
}

PgSession::~PgSession() { pq().PQfinish(conn_); }

void PgSession::connect() {
    pq().PQfinish(conn_);
    conn_ = nullptr;
    const ConnectOutcome outcome = startConnection();
    if (outcome == ConnectOutcome::Connected) {
        // Server notices (a shutdown's farewell among them) are no news for the user.
        pq().PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        location_ = server_ + " (database '" + pq().PQdb(conn_) + "')";
        return;
    }
    const char* defaultUser = conn_ ? pq().PQuser(conn_) : nullptr;
    const std::string user = !info_.user.empty() ? info_.user : (defaultUser ? defaultUser : "");
    std::string why = conn_ ? sentences(pq().PQerrorMessage(conn_)) : "out of memory";
    if (outcome == ConnectOutcome::TimedOut) why = "no answer within " + std::to_string(timeoutS_) + " s";
    const bool refused = outcome == ConnectOutcome::Failed && conn_ && refusedLogin(conn_, why);
    pq().PQfinish(conn_);
    conn_ = nullptr;
    const std::string who = server_ + " as user '" + user + "'";
    if (outcome == ConnectOutcome::Cancelled)
        throw componentError(component_, "The attempt to connect to " + who + " was cancelled.");
    if (refused)
        throw componentError(component_, capitalised(server_) + " refused user '" + user + "': " + withStop(why) +
                                             " A password belongs in libpq's password file (~/.pgpass) or service "
                                             "file, never in the connection string.");
    throw componentError(component_, "Could not connect to " + who + ": " + withStop(why));
}

namespace {

// One setting of a connection as libpq settled it (the string given, the
// service file, the environment, its defaults); empty when unset.
std::string settled(PGconn* conn, const char* keyword) {
    std::string value;
    if (PQconninfoOption* options = conn ? pq().PQconninfo(conn) : nullptr) {
        for (const PQconninfoOption* o = options; o->keyword; ++o) {
            if (std::strcmp(o->keyword, keyword) == 0 && o->val) value = o->val;
        }
        pq().PQconninfoFree(options);
    }
    return value;
}

}  // namespace

void PgSession::nameServer() {
    // The host libpq went to, whichever setting named it.
    const char* host = conn_ ? pq().PQhost(conn_) : nullptr;
    const char* port = conn_ ? pq().PQport(conn_) : nullptr;
    std::string name = info_.server;
    if (host && *host) {
        name = host;
        if (port && *port) name.append(":").append(port);
    }
    server_ = "the PostgreSQL server";
    if (!name.empty()) server_ += " '" + name + "'";
    if (!info_.service.empty())
        server_ += name.empty() ? " of service '" + info_.service + "'" : " (service '" + info_.service + "')";
    // libpq waits without limit unless told; it counts 1 as 2 s.
    if (info_.connectTimeoutS) {
        timeoutS_ = *info_.connectTimeoutS;
    } else {
        const std::string own = settled(conn_, "connect_timeout");
        timeoutS_ = own.empty() ? 0 : std::atoi(own.c_str());
        if (timeoutS_ == 1) timeoutS_ = 2;
    }
}

PgSession::ConnectOutcome PgSession::startConnection() {
    // Without blocking, so that a server that never answers can be waited
    // for with progress and Cancel; libpq leaves the time limit to us here.
    conn_ = pq().PQconnectStart(info_.conninfo.c_str());
    nameServer();
    if (!conn_ || pq().PQstatus(conn_) == CONNECTION_BAD) return ConnectOutcome::Failed;
    constexpr int kSliceMs = 50;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutS_ > 0 ? timeoutS_ : 100000000);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    ConnectOutcome outcome = ConnectOutcome::Failed;
    ServerWait waiting(*waits_, "connect to " + server_);
    for (;;) {
        if (state == PGRES_POLLING_OK) {
            outcome = ConnectOutcome::Connected;
            break;
        }
        if (state == PGRES_POLLING_FAILED) break;
        // The socket can change between calls (another address of the host).
        pollfd fd{pq().PQsocket(conn_), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int rc = ::poll(&fd, 1, std::min(kSliceMs, msLeft(deadline)));
        if (rc != 0) {
            if (rc > 0 || errno != EINTR) state = pq().PQconnectPoll(conn_);
            continue;
        }
        if (msLeft(deadline) == 0) {
            outcome = ConnectOutcome::TimedOut;
            break;
        }
        if (!waiting.goOn()) {
            outcome = ConnectOutcome::Cancelled;
            break;
        }
    }
    return outcome;
}

void PgSession::ensureAlive() {
    if (!conn_ || pq().PQstatus(conn_) != CONNECTION_OK) return connect();
    // An idle connection has nothing to read unless the server said goodbye
    // (shutdown, restart, a terminated backend): its last words come first,
    // the closed socket a moment later, so once anything arrived look again.
    bool heard = false;
    for (int round = 0; round < 20; ++round) {
        pollfd fd{pq().PQsocket(conn_), POLLIN, 0};
        if (::poll(&fd, 1, heard ? 50 : 0) <= 0) return;
        heard = true;
        if (!pq().PQconsumeInput(conn_) || pq().PQstatus(conn_) != CONNECTION_OK) return connect();
        while (PGnotify* n = pq().PQnotifies(conn_)) pq().PQfreemem(n);
    }
}

bool PgSession::waitReadable(int ms) {
    pollfd fd{pq().PQsocket(conn_), POLLIN, 0};
    int rc;
    while ((rc = ::poll(&fd, 1, ms)) < 0 && errno == EINTR) {
    }
    return rc > 0;
}

PgSession::Wait PgSession::await(int ms, const std::string& doing, bool wholeResult) {
    // Short slices, so that a long wait can show progress and be cancelled.
    constexpr int kSliceMs = 50;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::optional<ServerWait> waiting;
    if (!doing.empty()) waiting.emplace(*waits_, doing);
    Wait outcome = Wait::Ready;
    while (!wholeResult || pq().PQisBusy(conn_)) {
        if (waitReadable(std::min(kSliceMs, msLeft(deadline)))) {
            if (!wholeResult) break;
            if (!pq().PQconsumeInput(conn_)) break;  // the connection broke; PQgetResult says so
            continue;
        }
        if (msLeft(deadline) == 0) {
            outcome = Wait::TimedOut;
            break;
        }
        if (waiting && !waiting->goOn()) {
            outcome = Wait::Cancelled;
            break;
        }
    }
    return outcome;
}

PgResult PgSession::lastResult() {
    // A statement hands back one result, then nullptr; keep the last one.
    PgResult last;
    while (PGresult* r = pq().PQgetResult(conn_)) {
        last.reset(r);
        if (pq().PQresultStatus(r) == PGRES_COPY_OUT) break;
    }
    return last;
}

PgResult PgSession::giveUp(Wait why, const std::string& component, const std::string& doing, Effect effect) {
    const std::string seconds = std::to_string((timeoutMs_ + 999) / 1000);
    const std::string reason = why == Wait::Cancelled
                                   ? "The attempt to " + doing + " was cancelled"
                                   : capitalised(location_) + " did not answer within " + seconds + " s";
    // Ask the server to stop; a statement it cancels has changed nothing.
    if (PGcancel* cancel = pq().PQgetCancel(conn_)) {
        char error[256];
        pq().PQcancel(cancel, error, sizeof error);
        pq().PQfreeCancel(cancel);
    }
    if (await(2000, {}, true) == Wait::Ready) {
        PgResult result = lastResult();
        if (sqlState(result.get()) == "57014")
            throw componentError(
                component, reason + (why == Wait::Cancelled ? "" : ", so the attempt to " + doing + " was cancelled") +
                               "; nothing was changed.");
        // It finished before the cancel arrived: that is an answer.
        return result;
    }
    // No answer even to the cancel: give the connection up; the next
    // statement opens a new one.
    const int backend = pq().PQbackendPID(conn_);
    pq().PQfinish(conn_);
    conn_ = nullptr;
    if (effect == Effect::Reads)
        throw componentError(component, reason + "; the connection was closed, and the attempt to " + doing +
                                            " was given up. The next action connects again.");
    unsettledBackend_ = backend;
    throw componentError(component, reason + "; the connection was closed, so whether the attempt to " + doing +
                                        " succeeded is not known yet. " + kFindsOut);
}

void PgSession::failed(const PGresult* result, const std::string& component, const std::string& doing, Effect effect) {
    const std::string state = sqlState(result);
    std::string why = sentences(result ? pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (why.empty()) why = sentences(pq().PQerrorMessage(conn_));
    if (pq().PQstatus(conn_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) {
        const std::string lost =
            "The connection to " + location_ + " was lost while trying to " + doing + " (" + why + ")";
        if (effect == Effect::Reads) throw componentError(component, lost + ". The next action connects again.");
        // The statement may have been carried out before the connection broke.
        unsettledBackend_ = pq().PQbackendPID(conn_);
        throw componentError(component, lost + ", so whether it succeeded is not known yet. " + kFindsOut);
    }
    if (state == "42501")
        throw componentError(component, "User '" + std::string(pq().PQuser(conn_)) + "' may not " + doing + " on " +
                                            location_ + ": " + withStop(why));
    if (state == "25006")
        throw componentError(component, capitalised(location_) + " is read-only; could not " + doing + ".");
    throw componentError(component, capitalised(location_) + " could not " + doing + ": " + withStop(why));
}

PgResult PgSession::run(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::string& component, const std::string& doing, Effect effect) {
    ensureAlive();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!pq().PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0)) {
        // Nothing reached the server: one fresh connection, one more try.
        connect();
        if (!pq().PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0))
            failed(nullptr, component, doing, Effect::Reads);
    }
    const Wait wait = await(timeoutMs_, doing, true);
    PgResult result = wait == Wait::Ready ? lastResult() : giveUp(wait, component, doing, effect);
    const auto status = result ? pq().PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) failed(result.get(), component, doing, effect);
    return result;
}

std::optional<int> PgSession::takeUnsettledBackend() {
    const std::optional<int> backend = unsettledBackend_;
    unsettledBackend_.reset();
    return backend;
}

bool PgSession::backendEnded(int pid, const std::string& component, const std::string& doing) {
    // Asked to end, it stops before its next statement; the server waits
    // for that at most half our own time limit.
    const std::string pidText = std::to_string(pid);
    const std::string waitMs = std::to_string(std::max(timeoutMs_ / 2, 500));
    try {
        const PgResult r =
            run("SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = $1::int) "
                "THEN pg_terminate_backend($1::int, $2::int8) ELSE true END",
                {pidText, waitMs}, component, doing);
        return std::string(pq().PQgetvalue(r.get(), 0, 0)) == "t";
    } catch (const EDatabaseError&) {
        // Not ours to end (another role's process): see whether it has gone.
        const PgResult r =
            run("SELECT NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = $1::int)", {pidText}, component, doing);
        return std::string(pq().PQgetvalue(r.get(), 0, 0)) == "t";
    }
}

void PgSession::copyOut(const std::string& sql, const std::string& component, const std::string& doing,
                        const std::function<void(const char*, int)>& onData) {
    ensureAlive();
    if (!pq().PQsendQuery(conn_, sql.c_str())) failed(nullptr, component, doing, Effect::Reads);
    const Wait wait = await(timeoutMs_, doing, true);
    PgResult start = wait == Wait::Ready ? lastResult() : giveUp(wait, component, doing, Effect::Reads);
    if (!start || pq().PQresultStatus(start.get()) != PGRES_COPY_OUT)
        failed(start.get(), component, doing, Effect::Reads);
    // Rows that keep coming are no reason to wait unseen: a long read shows
    // progress and may be cancelled like any other wait.
    ServerWait progress(*waits_, doing, ServerWait::For::Rows);
    for (;;) {
        char* buffer = nullptr;
        const int size = pq().PQgetCopyData(conn_, &buffer, 1);
        if (size > 0) {
            struct Free {
                char* p;
                ~Free() { pq().PQfreemem(p); }
            } owned{buffer};
            try {
                onData(buffer, size);
                if (!progress.goOn()) throw componentError(component, "The attempt to " + doing + " was cancelled.");
            } catch (...) {
                // The connection is mid-COPY; a fresh one serves what comes next.
                pq().PQfinish(conn_);
                conn_ = nullptr;
                throw;
            }
            continue;
        }
        if (size == -1) break;  // done; the final result follows
        if (size == -2) failed(nullptr, component, doing, Effect::Reads);
        if (const Wait more = await(timeoutMs_, doing, false); more != Wait::Ready)
            giveUp(more, component, doing, Effect::Reads);
        if (!pq().PQconsumeInput(conn_)) failed(nullptr, component, doing, Effect::Reads);
    }
    const Wait last = await(timeoutMs_, doing, true);
    const PgResult end = last == Wait::Ready ? lastResult() : giveUp(last, component, doing, Effect::Reads);
    if (!end || pq().PQresultStatus(end.get()) != PGRES_COMMAND_OK) failed(end.get(), component, doing, Effect::Reads);
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

std::string textArrayLiteral(const std::vector<std::optional<std::string_view>>& texts) {
    std::size_t size = 2;
    for (const auto& t : texts) size += t ? t->size() + 3 : 5;
    std::string out;
    out.reserve(size);
    out += '{';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        if (!texts[i]) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (const char c : *texts[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

std::string numberArrayLiteral(const std::vector<std::int64_t>& numbers) {
    std::string out = "{";
    for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? "," : "") + std::to_string(numbers[i]);
    return out + '}';
}
