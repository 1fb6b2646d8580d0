#include "FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

constexpr int kTriesForAName = 100;

// ".contacts.csv.k3x9qa": hidden, and new each time, so nothing planted
// under a name we would choose is ever written through.
std::string hiddenNameFor(const std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    std::string hidden = "." + name.substr(0, 200) + ".";
    for (int i = 0; i < 6; ++i) hidden += kLetters[random() % (sizeof kLetters - 1)];
    return hidden;
}

}  // namespace

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {
    const auto slash = path_.find_last_of('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") {
        fail(EISDIR);
        return;
    }
    if (openFolder()) openBeside();
}

FileWriter::~FileWriter() {
    discard();
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool FileWriter::fail(int code) {
    if (error_.empty()) error_ = std::strerror(code);
    return false;
}

void FileWriter::openBeside() {
    struct stat there {};
    const bool exists = ::fstatat(folderFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(there.st_mode)) {
        fail(EISDIR);
        return;
    }
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        fail(errno);
        return;
    }
    for (int i = 0; fd_ < 0 && i < kTriesForAName; ++i) {  // no O_TMPFILE here
        hiddenName_ = hiddenNameFor(name_);
        fd_ = ::openat(folderFd_, hiddenName_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        hiddenName_.clear();
        fail(errno);
        return;
    }
    // A regular file keeps its permissions; a new one has what the umask gave.
    if (exists && S_ISREG(there.st_mode) && ::fchmod(fd_, there.st_mode & 0777) != 0) fail(errno);
}

bool FileWriter::write(std::string_view bytes) {
    if (!ok()) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An unnamed file gets a hidden name by linkat(), which never replaces
// anything, then the target's name by rename().
bool FileWriter::placeUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int i = 0; i < kTriesForAName; ++i) {
        hiddenName_ = hiddenNameFor(name_);
        if (::linkat(AT_FDCWD, self.c_str(), folderFd_, hiddenName_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) continue;
        if (::linkat(fd_, "", folderFd_, hiddenName_.c_str(), AT_EMPTY_PATH) == 0) return true;  // no /proc
        break;
    }
    hiddenName_.clear();
    return fail(errno);
}

bool FileWriter::finish() {
    if (!ok()) return false;
    if (fd_ < 0) return true;  // finished before
    if (::fsync(fd_) != 0) return fail(errno);
    if (hiddenName_.empty() && !placeUnnamed()) return false;
    const int fd = fd_;
    fd_ = -1;
    // Many files may wait for their commit: none holds a descriptor.
    ::close(folderFd_);
    folderFd_ = -1;
    return ::close(fd) == 0 || fail(errno);
}

bool FileWriter::openFolder() {
    if (folderFd_ < 0) folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folderFd_ >= 0 || fail(errno);
}

bool FileWriter::commit() {
    if (!finish() || hiddenName_.empty()) return fail(EBADF);
    if (!openFolder()) return false;
    if (::renameat(folderFd_, hiddenName_.c_str(), folderFd_, name_.c_str()) != 0) return fail(errno);
    hiddenName_.clear();
    if (const int folder = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);  // the new name survives a power cut
        ::close(folder);
    }
    return true;
}

void FileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!hiddenName_.empty() && openFolder()) ::unlinkat(folderFd_, hiddenName_.c_str(), 0);
    hiddenName_.clear();
}
