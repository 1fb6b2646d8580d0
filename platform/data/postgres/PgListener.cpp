#include "PgListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "DataError.h"
#include "GatewayBase.h"
#include "PgBackgroundConnect.h"

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many IDs one read of the whole table is cheaper.
constexpr std::size_t kMostIds = 5000;
constexpr int kFirstPauseMs = 1000;

// Set unless the user's settings name the application themselves.
constexpr const char* kConnectionName = "contact book changes";

// "<I|U|D> id,id,..." or "<kind> *"; anything else reads the whole table.
void takePayload(std::string_view text, std::set<std::int64_t>& ids, bool& whole) {
    // "U 3,7" adds 3 and 7; the letter before the space is not looked at. IDs taken before an
    // unreadable one may stay in the set, since whole overrides them.
    const auto space = text.find(' ');
    if (space == std::string_view::npos || text.substr(space + 1) == "*") {
        whole = true;
        return;
    }
    std::string_view list = text.substr(space + 1);
    while (!list.empty()) {
        const auto comma = list.find(',');
        const auto id = parseRowId(list.substr(0, comma));
        if (!id) {
            whole = true;
            return;
        }
        ids.insert(*id);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    // The set grows over several announcements and merges repeated IDs, so the limit holds for all
    // that wait together: 5000 are still read singly, 5001 are not.
    if (ids.size() > kMostIds) whole = true;
}

}  // namespace

// Owns one libpq connection. It cannot be copied, as two owners would both finish it, and reset()
// clears the pointer so that the destructor after it does nothing.
struct PgListener::Conn {
    PGconn* c = nullptr;
    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() { reset(); }
    void reset() {
        if (c) pq().PQfinish(c);
        c = nullptr;
    }
    bool ok() const { return c && pq().PQstatus(c) == CONNECTION_OK; }
};

PgListener::PgListener(PgConnectionInfo info, std::string channel, Sink sink, ListenerPacing pacing)
    : info_(std::move(info)), channel_(std::move(channel)), sink_(std::move(sink)), pacing_(pacing) {
    pq();  // loaded here, not first on the thread
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw EDatabaseError(std::string("Cannot listen for changes: ") + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
}

// The flag is set before the wake-up, so the thread finds it when its poll returns. The descriptor
// is closed only after the join, because the thread polls it until then.
PgListener::~PgListener() {
    stop_ = true;
    wake();
    changed_.notify_all();
    thread_.join();
    ::close(wakeFd_);
}

void PgListener::wake() {
    const std::uint64_t one = 1;
    // The result may be ignored: the write would fail on a full counter, and then the eventfd is
    // readable anyway.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void PgListener::setReads(Reads reads) {
    {
        const std::lock_guard lock(mutex_);
        reads_ = std::move(reads);
    }
    wake();
}

bool PgListener::waitListening(int ms) {
    std::unique_lock lock(mutex_);
    // A stop ends the wait too, but only listening_ makes the answer true.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return listening_ || stop_; }) && listening_;
}

void PgListener::reread(std::int64_t id, std::uint64_t afterClock) {
    {
        const std::lock_guard lock(mutex_);
        rereads_.push_back({id, afterClock, Clock::now()});
    }
    wake();
}

void PgListener::tableReadBegins() {
    const std::lock_guard lock(mutex_);
    readBegun_ = true;
}

// A wake-up wins when both descriptors are ready; the socket is still reported by the next call,
// as nothing was read from it. Errors and hang-ups on the socket count as Ready, so that the libpq
// call that follows finds the break.
PgListener::Wait PgListener::waitFor(int fd, short events, int ms) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd, events, 0}};
    int rc;
    while ((rc = ::poll(fds, fd >= 0 ? 2 : 1, ms)) < 0 && errno == EINTR) {
    }
    if (rc > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count;
        // One read sets the counter back to zero, so several wake-ups before it count as one.
        [[maybe_unused]] const auto got = ::read(wakeFd_, &count, sizeof count);
        return Wait::Woken;
    }
    return rc > 0 ? Wait::Ready : Wait::TimedOut;
}

void PgListener::run() {
    int pauseMs = kFirstPauseMs;
    bool listenedBefore = false;
    while (!stopping()) {
        Conn conn;
        if (connectAndListen(conn)) {
            bool readWhole;
            {
                // The decision and listening_ share one lock: a tableReadBegins() either comes
                // before and causes a second read, or comes after, when the LISTEN is already in
                // place.
                const std::lock_guard lock(mutex_);
                // Changes made while no one listened were not announced to us.
                readWhole = listenedBefore || readBegun_;
                listening_ = true;
            }
            changed_.notify_all();
            listenedBefore = true;
            online_ = true;
            pauseMs = kFirstPauseMs;
            serve(conn, readWhole);
            online_ = false;
            const std::lock_guard lock(mutex_);
            listening_ = false;
        }
        conn.reset();
        // setReads() and reread() also wake this wait, so it loops until the time is up. The added
        // millisecond rounds up; without it the last fraction would be polled with 0 ms over and
        // over.
        const auto until = Clock::now() + std::chrono::milliseconds(pauseMs);
        while (!stopping() && Clock::now() < until)
            waitFor(
                -1, 0,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()) +
                    1);
        // Failed attempts in a row pause 1, 2, 4, 8, 16 and then 30 s; a connection that came to
        // listen starts again at 1 s.
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
}

bool PgListener::connectAndListen(Conn& conn) {
    const std::string conninfo = info_.conninfo + " fallback_application_name='" + kConnectionName + "'";
    conn.c = connectInBackground(
        info_, conninfo, [this](int fd, short events, int ms) { return waitFor(fd, events, ms) == Wait::Ready; },
        [this] { return stopping(); });
    if (!conn.c) return false;
    pq().PQsetNoticeProcessor(
        conn.c, [](void*, const char*) {}, nullptr);
    if (!pq().PQsendQuery(conn.c, ("LISTEN " + quoteIdentifier(channel_)).c_str())) return false;
    PgResult result;
    return awaitResult(conn, result) && pq().PQresultStatus(result.get()) == PGRES_COMMAND_OK;
}

bool PgListener::awaitResult(Conn& conn, PgResult& out) {
    for (;;) {
        if (!pq().PQconsumeInput(conn.c)) return false;
        if (!pq().PQisBusy(conn.c)) break;
        if (waitFor(pq().PQsocket(conn.c), POLLIN, -1) == Wait::Woken && stopping()) return false;
    }
    while (PGresult* r = pq().PQgetResult(conn.c)) out.reset(r);
    return out != nullptr && conn.ok();
}

void PgListener::serve(Conn& conn, bool readWholeFirst) {
    bool whole = readWholeFirst;
    std::set<std::int64_t> ids;
    // The first read of each kind comes at once; announcements heard before the next one is due wait for it.
    Clock::time_point wholeDue = Clock::now(), rowsDue = wholeDue;
    while (!stopping()) {
        if (!pq().PQconsumeInput(conn.c) || !conn.ok()) return;
        while (PGnotify* n = pq().PQnotifies(conn.c)) {
            if (channel_ == n->relname) takePayload(n->extra ? n->extra : "", ids, whole);
            pq().PQfreemem(n);
        }
        std::optional<Reads> reads;
        bool rereadsWait = false;
        {
            const std::lock_guard lock(mutex_);
            reads = reads_;
            // Due once the clock moved past, or after a while (the write failed and never stamped it).
            const std::uint64_t now = sink_.readBegins ? sink_.readBegins() : ~std::uint64_t(0);
            const auto late = Clock::now() - std::chrono::seconds(2);
            auto due = std::stable_partition(rereads_.begin(), rereads_.end(),
                                             [&](const Reread& r) { return r.afterClock >= now && r.asked > late; });
            for (auto it = due; it != rereads_.end(); ++it) ids.insert(it->id);
            rereads_.erase(due, rereads_.end());
            rereadsWait = !rereads_.empty();
        }
        const auto now = Clock::now();
        if (reads && whole && now >= wholeDue) {
            if (!readWholeTable(conn, *reads)) return;
            wholeDue = Clock::now() + std::chrono::milliseconds(pacing_.wholeTableMs);
            whole = false;
            ids.clear();  // the whole table held them
            continue;     // more may have come meanwhile
        }
        if (reads && !ids.empty() && now >= rowsDue) {
            if (!readRows(conn, *reads, std::vector<std::int64_t>(ids.begin(), ids.end()))) return;
            rowsDue = Clock::now() + std::chrono::milliseconds(pacing_.rowsMs);
            ids.clear();
            continue;
        }
        // Until the socket speaks, a reread is due or the next paced read may start.
        std::optional<Clock::time_point> until;
        const auto sooner = [&](Clock::time_point t) { until = until ? std::min(*until, t) : t; };
        if (rereadsWait) sooner(now + std::chrono::milliseconds(2));
        if (reads && whole) sooner(wholeDue);
        if (reads && !ids.empty()) sooner(rowsDue);
        const int ms =
            until ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*until - now).count()) : -1;
        waitFor(pq().PQsocket(conn.c), POLLIN, ms);
    }
}

bool PgListener::readRows(Conn& conn, const Reads& reads, const std::vector<std::int64_t>& ids) {
    std::string array = "{";
    for (const std::int64_t id : ids) array += (array.size() > 1 ? "," : "") + std::to_string(id);
    array += "}";
    const char* params[] = {array.c_str()};
    const std::uint64_t readAt = sink_.readBegins ? sink_.readBegins() : 0;
    if (!pq().PQsendQueryParams(conn.c, reads.rowsById.c_str(), 1, nullptr, params, nullptr, nullptr, 0)) return false;
    PgResult r;
    if (!awaitResult(conn, r)) return false;
    // A read the server refuses (the table dropped, rights taken away) changes nothing here.
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK) return true;
    std::vector<Row> changes;
    std::set<std::int64_t> found;
    for (int row = 0; row < pq().PQntuples(r.get()); ++row) {
        RowValues values;
        for (int f = 0; f < reads.fieldCount && f < pq().PQnfields(r.get()); ++f)
            values.push_back(pq().PQgetisnull(r.get(), row, f)
                                 ? std::nullopt
                                 : std::optional<std::string>(
                                       std::string(pq().PQgetvalue(r.get(), row, f),
                                                   static_cast<std::size_t>(pq().PQgetlength(r.get(), row, f)))));
        const auto id = values.size() > static_cast<std::size_t>(reads.keyField) && values[reads.keyField]
                            ? parseRowId(*values[reads.keyField])
                            : std::nullopt;
        if (!id) continue;
        found.insert(*id);
        changes.push_back({*id, std::move(values)});
    }
    for (const std::int64_t id : ids)
        if (!found.count(id)) changes.push_back({id, std::nullopt});
    if (!changes.empty()) sink_.changes(std::move(changes), readAt);
    return true;
}

bool PgListener::readWholeTable(Conn& conn, const Reads& reads) {
    const std::uint64_t readAt = sink_.readBegins ? sink_.readBegins() : 0;
    if (!pq().PQsendQuery(conn.c, reads.wholeTable.c_str())) return false;
    PgResult r;
    if (!awaitResult(conn, r)) return false;
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK) return true;
    Snapshot rows(reads.fieldCount);
    const int columns = std::min(reads.fieldCount, pq().PQnfields(r.get()));
    for (int row = 0; row < pq().PQntuples(r.get()); ++row) {
        rows.beginAppend();
        for (int f = 0; f < columns; ++f) {
            if (pq().PQgetisnull(r.get(), row, f))
                rows.addNull();
            else
                rows.addText(std::string_view(pq().PQgetvalue(r.get(), row, f),
                                              static_cast<std::size_t>(pq().PQgetlength(r.get(), row, f))));
        }
        // Fills a row up to fieldCount when the result has fewer columns.
        for (int f = columns; f < reads.fieldCount; ++f) rows.addNull();
        rows.endRow();
    }
    // Frees the result first, so its memory is not held while the sink works.
    r.reset();
    sink_.wholeTable(std::move(rows), readAt);
    return true;
}
