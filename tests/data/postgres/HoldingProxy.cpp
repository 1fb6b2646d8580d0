#include "HoldingProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "PgTestServer.h"

namespace pgtest {

namespace {

// Long enough for any read a test means to finish; a test that waits this
// long for a held read has failed anyway.
constexpr auto kLetGoAfter = std::chrono::seconds(20);

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("proxy: socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);  // a peer gone is no reason to die
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t readSome(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    while ((n = ::read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}

// Follows the server's messages (a type byte, then a length that counts
// itself) and counts the bytes of the rows a COPY sends.
class MessageCounter {
public:
    void feed(const unsigned char* p, std::size_t n) {
        while (n > 0) {
            if (bodyLeft_ == 0) {
                header_[have_++] = *p++;
                --n;
                if (have_ < sizeof header_) continue;
                have_ = 0;
                const std::uint32_t length = (std::uint32_t{header_[1]} << 24) | (std::uint32_t{header_[2]} << 16) |
                                             (std::uint32_t{header_[3]} << 8) | std::uint32_t{header_[4]};
                bodyLeft_ = length - 4;
                if (header_[0] == 'd') copyBytes_ += bodyLeft_;
                continue;
            }
            const std::size_t take = std::min(n, bodyLeft_);
            p += take;
            n -= take;
            bodyLeft_ -= take;
        }
    }
    std::size_t copyBytes() const { return copyBytes_; }

private:
    unsigned char header_[5] = {};
    std::size_t have_ = 0;
    std::size_t bodyLeft_ = 0;
    std::size_t copyBytes_ = 0;
};

}  // namespace

struct HoldingProxy::Link {
    int client;
    int server;
    std::thread up;
    std::thread down;
    void cut() const {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
};

HoldingProxy::HoldingProxy(const Server& server, std::size_t holdAfterBytes)
    : port_(server.port()),
      serverSocket_(server.socketDir() + "/.s.PGSQL." + std::to_string(server.port())),
      holdAfter_(holdAfterBytes) {
    char pattern[] = "/tmp/pgproxyXXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("proxy: cannot make its folder");
    dir_ = pattern;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress(dir_ + "/.s.PGSQL." + std::to_string(port_));
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("proxy: cannot listen in " + dir_);
    acceptor_ = std::thread([this] { accept(); });
}

HoldingProxy::~HoldingProxy() {
    stopping_ = true;
    release();
    acceptor_.join();
    for (Link* link : links_) {
        link->cut();
        link->up.join();
        link->down.join();
        ::close(link->client);
        ::close(link->server);
        delete link;
    }
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string HoldingProxy::connectionString() const {
    return "Provider=PostgreSQL;Host=" + dir_ + ";Port=" + std::to_string(port_) + ";Database=" + Server::database() +
           ";User=" + Server::user();
}

bool HoldingProxy::waitUntilHeld(int ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return held_; });
}

void HoldingProxy::release() {
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void HoldingProxy::accept() {
    const sockaddr_un address = socketAddress(serverSocket_);
    while (!stopping_) {
        pollfd fd{listener_, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0) ::close(server);
            continue;
        }
        auto* link = new Link{client, server, {}, {}};
        link->up = std::thread([link] {
            char buffer[16384];
            ssize_t n;
            while ((n = readSome(link->client, buffer, sizeof buffer)) > 0)
                if (!writeAll(link->server, buffer, static_cast<std::size_t>(n))) break;
            link->cut();
        });
        link->down = std::thread([this, link] { serverToClient(*link); });
        const std::lock_guard lock(mutex_);
        links_.push_back(link);
    }
}

void HoldingProxy::serverToClient(Link& link) {
    MessageCounter counter;
    char buffer[65536];
    ssize_t n;
    while ((n = readSome(link.server, buffer, sizeof buffer)) > 0) {
        if (!writeAll(link.client, buffer, static_cast<std::size_t>(n))) break;
        counter.feed(reinterpret_cast<const unsigned char*>(buffer), static_cast<std::size_t>(n));
        if (!released_ && counter.copyBytes() > holdAfter_) holdUntilReleased();
    }
    link.cut();
}

void HoldingProxy::holdUntilReleased() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    if (!changed_.wait_for(lock, kLetGoAfter, [&] { return released_.load(); })) released_ = true;
}

}  // namespace pgtest
