#pragma once
// Hears a table's change announcements (LISTEN) on a libpq connection of its
// own, made from the same settings as the session's, on a thread of its own.
// An announcement names the rows changed; they are read on that connection
// and handed over. Announcements made while no one listens are lost, so a
// connection that comes up after the table was read (a break, a server down
// at start-up) first reads the whole table again. A broken connection is
// tried again with a growing pause. The destructor stops the thread at once.
//
// Anyone who may connect to the server may announce on any channel, so
// announcements are only hints: however many come, the whole table is read
// at most once per pause and named rows at most once per shorter pause,
// each read taking in everything announced before it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PgConnectionInfo.h"
#include "PgSession.h"
#include "StorageGateway.h"

// The shortest time between two reads of each kind.
struct ListenerPacing {
    int wholeTableMs = 5000;
    int rowsMs = 200;
};

class PgListener {
public:
    // How the table's rows are read: the same select list as the snapshot's,
    // so the texts compare equal.
    struct Reads {
        std::string rowsById;    // one parameter: the IDs as an int8[] literal
        std::string wholeTable;  // every row, in key order
        int fieldCount = 0;
        int keyField = 0;
    };
    // A row as now stored; values nullopt: it is gone.
    struct Row {
        std::int64_t id = 0;
        std::optional<RowValues> values;
    };
    // Called on the listener's thread. readBegins (optional) is asked just
    // before each read; what it said comes back with the rows read.
    struct Sink {
        std::function<void(std::vector<Row>, std::uint64_t readAt)> changes;
        std::function<void(Snapshot, std::uint64_t readAt)> wholeTable;
        std::function<std::uint64_t()> readBegins;
    };

    PgListener(PgConnectionInfo info, std::string channel, Sink sink, ListenerPacing pacing = {});
    ~PgListener();
    PgListener(const PgListener&) = delete;
    PgListener& operator=(const PgListener&) = delete;

    // Until the reads are known, announcements are kept, not read.
    void setReads(Reads reads);
    // Waits up to ms for the LISTEN to be in place; true once it is. A
    // table read after that misses no change.
    bool waitListening(int ms);
    // The table is being read now: a LISTEN that comes later reads it again.
    void tableReadBegins();
    // Reads the row again once the sink's clock has passed afterClock: a
    // write of our own stamps the clock only once stored, and a change
    // another user made in between would otherwise be read too early and
    // set aside as older than our own.
    void reread(std::int64_t id, std::uint64_t afterClock);
    // Whether the connection is up and listening.
    bool online() const { return online_; }

    // The longest pause between two attempts to connect again.
    static constexpr int kLongestPauseMs = 30000;

private:
    struct Conn;
    enum class Wait { Ready, TimedOut, Woken };
    void run();
    // Connects and listens; false when that failed or the thread stops.
    bool connectAndListen(Conn& conn);
    // Serves one connection until it breaks or the thread stops.
    void serve(Conn& conn, bool readWholeFirst);
    bool readRows(Conn& conn, const Reads& reads, const std::vector<std::int64_t>& ids);
    bool readWholeTable(Conn& conn, const Reads& reads);
    // The statement's last result; false when the connection broke or the thread stops.
    bool awaitResult(Conn& conn, PgResult& out);
    // Waits for the socket (fd < 0: none), a wake-up or the time (ms < 0: no limit).
    Wait waitFor(int fd, short events, int ms);
    void wake();
    bool stopping() const { return stop_; }

    PgConnectionInfo info_;
    std::string channel_;
    Sink sink_;
    ListenerPacing pacing_;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> online_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Reads> reads_;
    bool listening_ = false;
    bool readBegun_ = false;
    struct Reread {
        std::int64_t id;
        std::uint64_t afterClock;
        std::chrono::steady_clock::time_point asked;
    };
    std::vector<Reread> rereads_;

    std::thread thread_;  // last: starts once the rest is in place
};
