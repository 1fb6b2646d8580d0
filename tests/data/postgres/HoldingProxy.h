#pragma once
// Stands between the tables and a test server, on a Unix socket in a folder
// of its own, and passes every connection on both ways, except that it stops
// passing on the rows of a COPY once more than holdAfterBytes of them went
// through, until release(). The server's process then waits in the middle
// of sending, held by a socket nobody reads: a read is caught half-way
// whatever the machine's speed, and the server's process can still be
// ended or the server stopped meanwhile. It lets go by itself after a while,
// so that a test whose code waits for the whole read fails instead of hanging.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pgtest {

class Server;

class HoldingProxy {
public:
    HoldingProxy(const Server& server, std::size_t holdAfterBytes);
    ~HoldingProxy();
    HoldingProxy(const HoldingProxy&) = delete;
    HoldingProxy& operator=(const HoldingProxy&) = delete;

    // The data layer's connection string through the proxy.
    std::string connectionString() const;
    const std::string& socketDir() const { return dir_; }
    int port() const { return port_; }

    // True once a COPY is held; false when none was within ms.
    bool waitUntilHeld(int ms);
    void release();
    bool released() const { return released_; }

private:
    struct Link;
    void accept();
    void serverToClient(Link& link);
    void holdUntilReleased();

    std::string dir_;
    int port_;
    std::string serverSocket_;
    std::size_t holdAfter_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> released_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<Link*> links_;
    std::thread acceptor_;
};

}  // namespace pgtest
