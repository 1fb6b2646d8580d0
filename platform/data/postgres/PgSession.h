#pragma once
// One libpq connection to a PostgreSQL server. Every statement is sent
// asynchronously and waited for with a time limit, so a slow or hung server
// costs a bounded wait and a clear message instead of a frozen program.
// A connection the server dropped (a restart, a network cut) is noticed
// before the next statement is sent and opened again; a statement is never
// sent twice.
#include "PgLibrary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PgConnectionInfo.h"
#include "WaitService.h"

struct PgResultDeleter {
    void operator()(PGresult* r) const { pq().PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A name as SQL takes it: in double quotes, any inside doubled.
std::string quoteIdentifier(std::string_view name);
// Array literals for one parameter that carries many values (unnest($1::text[])):
// every text quoted, nullopt as NULL.
std::string textArrayLiteral(const std::vector<std::optional<std::string_view>>& texts);
std::string numberArrayLiteral(const std::vector<std::int64_t>& numbers);

class PgSession {
public:
    // Connects; throws EDatabaseError prefixed with component, naming the
    // server and user (never a password). Long waits show through waits.
    PgSession(PgConnectionInfo info, std::string component, std::shared_ptr<WaitService> waits);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // The settings it was opened with, for another connection made alike.
    const PgConnectionInfo& info() const { return info_; }
    // "the PostgreSQL server 'S' (database 'D')" for messages.
    const std::string& location() const { return location_; }
    // "the PostgreSQL server 'host:port'", with the service when one was named.
    const std::string& server() const { return server_; }
    // The longest wait for an answer before the statement is cancelled.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

    // Runs one statement with text parameters (nullopt: NULL) and text
    // results. Throws EDatabaseError (prefixed with component) with what
    // went wrong; `doing` says what the statement was for ("store the
    // change", "read table 'Table1'").
    // A statement that Writes and loses its connection before the answer
    // leaves its outcome unknown: takeUnsettledBackend() then names the
    // server process that may still carry it out.
    enum class Effect { Reads, Writes };
    PgResult run(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                 const std::string& component, const std::string& doing, Effect effect = Effect::Reads);
    std::optional<int> takeUnsettledBackend();
    // Whether server process pid has ended, asking it to end first (waits a
    // while for that). Once it has, what it did is there to be read.
    bool backendEnded(int pid, const std::string& component, const std::string& doing);
    // What a message about an unknown outcome says next.
    static const char* const kFindsOut;

    // Streams a COPY ... TO STDOUT: onData gets each message as libpq hands
    // it over. The same time limit applies between messages.
    void copyOut(const std::string& sql, const std::string& component, const std::string& doing,
                 const std::function<void(const char* data, int size)>& onData);

    PGconn* handle() const { return conn_; }
    const WaitService& waits() const { return *waits_; }
    // Reopens a connection the server dropped while it was idle; throws
    // as the constructor does when the server cannot be reached.
    void ensureAlive();

private:
    void connect();
    // The server's name and the connect time limit as libpq settled them.
    void nameServer();
    enum class ConnectOutcome { Connected, Failed, TimedOut, Cancelled };
    ConnectOutcome startConnection();
    enum class Wait { Ready, TimedOut, Cancelled };
    // Waits until libpq has a whole result (or, with wholeResult false, any
    // bytes), the time limit passes or the user cancels; long waits are
    // shown through the WaitService (doing empty: silently).
    Wait await(int ms, const std::string& doing, bool wholeResult);
    bool waitReadable(int ms);
    // After a timeout or a cancel: asks the server to stop. Returns the
    // result if the statement finished anyway; otherwise throws, and drops
    // the connection when the server does not answer at all.
    PgResult giveUp(Wait why, const std::string& component, const std::string& doing, Effect effect);
    [[noreturn]] void failed(const PGresult* result, const std::string& component, const std::string& doing,
                             Effect effect);
    PgResult lastResult();

    PgConnectionInfo info_;
    std::string component_;
    std::shared_ptr<WaitService> waits_;
    std::string server_;
    std::string location_;
    int timeoutS_ = 0;  // for connecting; 0: until the user cancels
    PGconn* conn_ = nullptr;
    int timeoutMs_ = 10000;
    std::optional<int> unsettledBackend_;
};
