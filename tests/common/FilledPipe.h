#pragma once
// A named pipe holding a few bytes and kept open for writing, so that a
// reader that mistakes it for a file gets those bytes instead of waiting
// for ever: a test of the refusal then fails, and does not hang, when the
// pipe is not refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class FilledPipe {
public:
    explicit FilledPipe(const std::filesystem::path& path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + path.string());
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const std::string bytes(4096, 'x');
        if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot fill the pipe " + path.string());
    }
    ~FilledPipe() {
        if (fd_ >= 0) ::close(fd_);
    }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;

private:
    int fd_ = -1;
};
