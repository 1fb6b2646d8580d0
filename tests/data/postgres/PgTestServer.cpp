#include "PgTestServer.h"

#include <poll.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pgtest {
namespace {

// Debian keeps the server programs out of PATH, one folder per major version.
std::string findBinDir() {
    // Version 15 wins where both are installed. A folder counts only with both programs in it: the
    // constructor needs initdb, start and stop need pg_ctl.
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin"}) {
        if (fs::exists(fs::path(dir) / "initdb") && fs::exists(fs::path(dir) / "pg_ctl")) return dir;
    }
    throw std::runtime_error(
        "PostgreSQL 15 is not installed (no /usr/lib/postgresql/15/bin/initdb); run scripts/install-deps.sh");
}

// Owns one connection for a scope. PQconnectdb returns an object even when the login fails, and a
// destructor does not run after its constructor threw, so the failure path has to finish the
// connection itself.
struct PgConn {
    explicit PgConn(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish frees it.
            const std::string why = PQerrorMessage(conn);
            PQfinish(conn);
            throw std::runtime_error("test server: cannot connect: " + why);
        }
    }
    ~PgConn() { PQfinish(conn); }
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;
    PGconn* conn;
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Several statements may stand in one string: PQexec stops at the first error and returns the last
// result only. An allocation failure gives a null result, which PQresultStatus reports as a fatal
// error, so that throws too.
Result run(PGconn* conn, const std::string& sql) {
    Result r(PQexec(conn, sql.c_str()), &PQclear);
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test server: " + sql + ": " + PQerrorMessage(conn));
    return r;
}

// Keeps NULL and empty text apart: an empty optional becomes the bare word NULL, an empty string
// becomes ''. PQescapeLiteral adds the outer quotes itself, so O'Brien comes back as 'O''Brien'.
std::string quoteLiteral(PGconn* conn, const Cell& cell) {
    if (!cell) return "NULL";
    char* quoted = PQescapeLiteral(conn, cell->data(), cell->size());
    if (!quoted) throw std::runtime_error(std::string("test server: ") + PQerrorMessage(conn));
    std::string out(quoted);
    PQfreemem(quoted);
    return out;
}

// PostgreSQL takes the last value given for a setting, so appended lines override what initdb
// wrote.
void appendLine(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::app);
    out << text << '\n';
    if (!out) throw std::runtime_error("test server: cannot write " + file);
}

// A TCP port nothing listens on now; the server takes it a moment later.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("test server: no socket");
    // The port is left at zero, which asks the kernel to choose a free one; getsockname then tells
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!ok) throw std::runtime_error("test server: cannot find a free port");
    return ntohs(address.sin_port);
}

void runCommand(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("test server: failed: " + command);
}

}  // namespace

// Any failure on the way throws, so a Server that exists has been started and has its database and
// roles.
Server::Server(Options options) : binDir_(findBinDir()) {
    char pattern[] = "/tmp/pgtest.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("test server: cannot make a temporary folder");
    root_ = pattern;
    dataDir_ = root_ + "/data";
    socketDir_ = root_ + "/socket";
    logFile_ = root_ + "/server.log";
    fs::create_directory(socketDir_);

    // Both folders go to the server account, which must create the data folder and the log in one
    // and the socket in the other. When not root, uid_ stays -1 and no account is changed
    // anywhere.
    if (geteuid() == 0) {
        const passwd* account = getpwnam("postgres");
        if (!account) account = getpwnam("nobody");
        if (!account) throw std::runtime_error("test server: no unprivileged account to run the server as");
        uid_ = static_cast<int>(account->pw_uid);
        gid_ = static_cast<int>(account->pw_gid);
        for (const auto& path : {root_, socketDir_}) {
            if (chown(path.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0)
                throw std::runtime_error("test server: cannot hand " + path + " to the server account");
        }
    }

    runAsServerUser(
        {binDir_ + "/initdb", "-D", dataDir_, "-U", user(), "-A", "trust", "-E", "UTF8", "--no-locale", "--no-sync"});
    const std::string conf = dataDir_ + "/postgresql.conf";
    // The first matching line decides, so the line for locked must stand before the one that
    // trusts everybody; the other way round that role would get in without a password.
    std::string hba = "local all locked scram-sha-256\nlocal all all trust\n";
    if (options.tls) {
        // Chosen before the port line is written below. Without TLS the default number stays: it
        // only names the socket in this server's private folder, so two servers do not collide.
        port_ = freeLoopbackPort();
        makeCertificates();
        appendLine(conf, "listen_addresses = '127.0.0.1'");
        appendLine(conf,
                   "ssl = on\nssl_cert_file = '" + root_ + "/server.crt'\nssl_key_file = '" + root_ + "/server.key'");
        hba += options.plainTcpToo ? "host all tester 127.0.0.1/32 trust\n"
                                   : "hostssl all tester 127.0.0.1/32 trust\nhostnossl all all 127.0.0.1/32 reject\n";
    } else {
        appendLine(conf, "listen_addresses = ''");
    }
    appendLine(conf, "unix_socket_directories = '" + socketDir_ + "'");
    appendLine(conf, "port = " + std::to_string(port()));
    // A test server loses nothing worth keeping when the machine stops.
    appendLine(conf, "fsync = off\nsynchronous_commit = off\nfull_page_writes = off");
    // The temporary stream is closed at the end of this statement, so the rules are on disk before
    // start() has them read.
    std::ofstream(dataDir_ + "/pg_hba.conf", std::ios::trunc) << hba;
    start();
    // Connects to the built-in postgres database because the test's own does not exist yet. CREATE
    // DATABASE cannot run inside a transaction, and several statements in one string form one, so
    // it gets a call of its own.
    PgConn admin(conninfo("postgres"));
    run(admin.conn, std::string("CREATE DATABASE ") + database());
    run(admin.conn, "CREATE ROLE locked LOGIN PASSWORD 'never-given'");
}

// The data is thrown away, so the immediate mode skips a clean shutdown. mayFail and the
// error_code overload keep a failed stop or removal from throwing out of the destructor.
Server::~Server() {
    if (running_) runAsServerUser({binDir_ + "/pg_ctl", "-D", dataDir_, "-m", "immediate", "-w", "stop"}, true);
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string Server::connectionString(const std::string& extra) const {
    std::string text = "Provider=PostgreSQL;Host=" + socketDir_ + ";Port=" + std::to_string(port()) +
                       ";Database=" + database() + ";User=" + user();
    return extra.empty() ? text : text + ";" + extra;
}

std::string Server::tcpConnectionString(const std::string& host, const std::string& extra) const {
    std::string text = "Provider=PostgreSQL;Host=" + host + ";Port=" + std::to_string(port()) +
                       ";Database=" + database() + ";User=" + user();
    return extra.empty() ? text : text + ";" + extra;
}

void Server::makeCertificates() const {
    // Self-signed: the certificate is its own root, as for a small office server.
    const std::string subject = " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost";
    runCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + root_ + "/server.key' -out '" + root_ +
               "/server.crt'" + subject);
    runCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + root_ + "/other.key' -out '" + root_ +
               "/other.crt'" + subject);
    // The server refuses a key others may read.
    const std::string key = root_ + "/server.key";
    if (chmod(key.c_str(), 0600) != 0 ||
        (uid_ >= 0 && chown(key.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0))
        throw std::runtime_error("test server: cannot hand the key to the server account");
}

// libpq takes a host that starts with a slash as a socket folder. The raised message level
// silences notices, such as the one from dropping a table that is not there.
std::string Server::conninfo(const std::string& dbname) const {
    return "host=" + socketDir_ + " port=" + std::to_string(port()) + " dbname=" + dbname + " user=" + user() +
           " options='-c client_min_messages=warning'";
}

std::string setupSql() {
    std::ifstream in(SETUP_SQL);
    if (!in) throw std::runtime_error(std::string("test server: cannot read ") + SETUP_SQL);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Server::exec(const std::string& sql) const {
    PgConn c(conninfo());
    run(c.conn, sql);
}

std::vector<std::string> Server::rows(const std::string& sql) const {
    PgConn c(conninfo());
    const Result r = run(c.conn, sql);
    std::vector<std::string> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        std::string line;
        for (int col = 0; col < PQnfields(r.get()); ++col) {
            if (col) line += '|';
            line += PQgetisnull(r.get(), row, col) ? "<null>" : PQgetvalue(r.get(), row, col);
        }
        out.push_back(std::move(line));
    }
    return out;
}

void Server::createContacts(const std::vector<Contact>& contacts) const {
    PgConn c(conninfo());
    std::string sql = "DROP TABLE IF EXISTS \"Table1_cards\", \"Table1\";\n" + setupSql() + "\n";
    if (!contacts.empty()) {
        sql += "INSERT INTO \"Table1\" (firstname, lastname, address, phone) VALUES ";
        for (std::size_t i = 0; i < contacts.size(); ++i) {
            sql += i ? ",\n(" : "(";
            for (std::size_t f = 0; f < 4; ++f) sql += (f ? ", " : "") + quoteLiteral(c.conn, contacts[i][f]);
            sql += ")";
        }
    }
    run(c.conn, sql);
}

// With -w, pg_ctl returns once the server takes connections or 60 seconds have passed. running_ is
// set only after success.
void Server::start() {
    if (running_) return;
    try {
        runAsServerUser({binDir_ + "/pg_ctl", "-D", dataDir_, "-l", logFile_, "-t", "60", "-w", "start"});
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + "\n" + logTail());
    }
    running_ = true;
}

void Server::stop() {
    if (!running_) return;
    runAsServerUser({binDir_ + "/pg_ctl", "-D", dataDir_, "-m", "fast", "-w", "stop"});
    running_ = false;
}

// Runs the program without a shell, so arguments need no quoting. With mayFail the exit status is
// ignored; otherwise anything but a normal exit with 0 throws with the program's output.
void Server::runAsServerUser(const std::vector<std::string>& argv, bool mayFail) const {
    const std::string output = root_ + "/command.log";
    // Built before the fork, because the child must not allocate. The pointers lead into argv,
    // which outlives the call to execv.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("test server: fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // Groups and group ID go first: after setuid the process no longer has the right to change
        // them.
        if (uid_ >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid_)) != 0 ||
                          setuid(static_cast<uid_t>(uid_)) != 0))
            _exit(126);
        // The server account may have no access to the folder the tests were started in.
        if (chdir(root_.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child has been collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (mayFail || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("test server: " + argv[0] + " failed: " + text.str());
}

std::string Server::logTail() const {
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// Ask right after the connection of interest was opened, since any later client takes its place.
int Server::newestClientProcess() const {
    const auto pids = rows(
        "SELECT pid FROM pg_stat_activity WHERE backend_type = 'client backend' "
        "AND application_name <> 'contact book changes' "
        "AND pid <> pg_backend_pid() ORDER BY backend_start DESC LIMIT 1");
    return pids.empty() ? 0 : std::stoi(pids[0]);
}

bool Server::processExists(int pid) const {
    return rows("SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid)).size() == 1;
}

// old_ stays empty when the variable was not set, so the destructor can tell that from one set to
// empty text.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ServiceFile::ServiceFile(const std::string& text) {
    char pattern[] = "/tmp/pgservice.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("test server: cannot make a temporary folder");
    folder_ = pattern;
    const std::string file = folder_ + "/pg_service.conf";
    std::ofstream(file) << text;
    env_.emplace("PGSERVICEFILE", file.c_str());
}

ServiceFile::~ServiceFile() {
    // The variable is put back before the folder goes, so it does not name a removed file in
    // between.
    env_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// The kernel completes connections into the listen queue although accept is never called, so a
// client connects and then waits for an answer.
SilentPort::SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
    for (const int fd : taken_) close(fd);
    close(fd_);
}

int SilentPort::taken() {
    while (true) {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0) break;
        const int fd = accept(fd_, nullptr, nullptr);
        if (fd < 0) break;
        taken_.push_back(fd);
    }
    return static_cast<int>(taken_.size());
}

int closedPort() { return freeLoopbackPort(); }

Server& shared() {
    // A server that failed to start is not tried again for every test.
    static std::string failure;
    static std::unique_ptr<Server> server;
    if (!server && failure.empty()) {
        try {
            server = std::make_unique<Server>();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // After a failed start each call throws the same text, which ServerTest turns into a skip or a
    // failure.
    if (!server) throw std::runtime_error(failure);
    return *server;
}

// Unset, empty, "false" and "0" mean not in CI; another value, such as "true" or "1", means CI.
bool mustRun() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

}  // namespace pgtest
