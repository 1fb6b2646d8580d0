#pragma once
// A private PostgreSQL 15 server for tests: initdb in a temporary folder, the
// postmaster listening only on a Unix socket in that folder, stopped and
// removed again by the destructor. The server refuses to run as root, so
// under root it runs as the `postgres` system user (or `nobody`).
//
// Roles: `tester` (superuser, trusted on the socket) and `locked` (may log
// in with a password only; no test ever gives one). Database: `contacts`.
// With TLS the server also listens on 127.0.0.1 and takes TCP connections
// only over TLS, with a self-signed certificate for "localhost".
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pgtest {

using Cell = std::optional<std::string>;
using Contact = std::array<Cell, 4>;  // firstname, lastname, address, phone

// The administrator's script the README tells to run: the table, the group
// role and the triggers announcing changes.
std::string setupSql();

struct Options {
    bool tls = false;
    // With tls: TCP connections without TLS are taken too, as on a server
    // where TLS is offered but not required.
    bool plainTcpToo = false;
};

class Server {
public:
    // Throws std::runtime_error with the server log's tail when it cannot start.
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& socketDir() const { return socketDir_; }
    int port() const { return port_; }
    // The TLS server's certificate, which is also its own root of trust.
    std::string certificateFile() const { return root_ + "/server.crt"; }
    // A certificate of another, unrelated authority.
    std::string otherCertificateFile() const { return root_ + "/other.crt"; }
    static constexpr const char* database() { return "contacts"; }
    static constexpr const char* user() { return "tester"; }

    // The data layer's connection string for this server, with extra settings appended.
    std::string connectionString(const std::string& extra = "") const;
    // The same over TCP to this machine, naming the host as given.
    std::string tcpConnectionString(const std::string& host, const std::string& extra = "") const;
    // A libpq connection string for the test's own access.
    std::string conninfo(const std::string& dbname = database()) const;

    // Runs SQL (several statements allowed) as the superuser on `contacts`.
    void exec(const std::string& sql) const;
    // Rows of a query, cells joined by '|', NULL as "<null>".
    std::vector<std::string> rows(const std::string& sql) const;
    // Drops and makes Table1, then fills it with the rows (IDs from 1).
    void createContacts(const std::vector<Contact>& contacts) const;

    // The server process of the client that connected last (the test's own
    // connections and the tables' change listeners aside); 0 when there is none.
    int newestClientProcess() const;
    // Whether a server process is still there.
    bool processExists(int pid) const;

    void stop();   // fast shutdown; connections are cut
    void start();  // the same data folder again
    bool running() const { return running_; }
    const std::string& logFile() const { return logFile_; }

private:
    void runAsServerUser(const std::vector<std::string>& argv, bool mayFail = false) const;
    void makeCertificates() const;
    std::string logTail() const;

    std::string root_;
    std::string dataDir_;
    std::string socketDir_;
    std::string logFile_;
    std::string binDir_;
    int port_ = 5432;
    int uid_ = -1;  // the account the server runs as when we are root
    int gid_ = -1;
    bool running_ = false;
};

// Sets an environment variable (nullptr: unsets it) while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A libpq service file in a temporary folder, named by PGSERVICEFILE while
// it lives, as a user's ~/.pg_service.conf would be found.
class ServiceFile {
public:
    // text: the file's lines, sections and all.
    explicit ServiceFile(const std::string& text);
    ~ServiceFile();
    ServiceFile(const ServiceFile&) = delete;
    ServiceFile& operator=(const ServiceFile&) = delete;

private:
    std::string folder_;
    std::optional<ScopedEnv> env_;
};

// A loopback port that takes connections and never says a word: a hung
// server, or a firewall that swallows the login.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }
    // How many connections it has taken so far; they stay open and silent.
    int taken();

private:
    int fd_;
    int port_ = 0;
    std::vector<int> taken_;
};

// A loopback port nothing listens on (connections are refused).
int closedPort();

// One server per test process, started on first use. In CI (CI set) a
// server that cannot start is a failure; elsewhere callers may skip.
Server& shared();
bool mustRun();

}  // namespace pgtest
