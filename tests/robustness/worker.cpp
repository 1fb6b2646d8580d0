// A second program on the same database file: runs the real data layer in
// its own process and logs every write that returned and every failure, so
// a test can check the file against what each process was told.
//
//   robust_worker mix  <folder> <tag> <seed> <steps> <log> <go-file>
//   robust_worker loop <folder> <seed> <first-seq> <log>
//   robust_worker fill <folder> <spare-bytes> <log>
//   robust_worker try  <folder> <log>      (as an unprivileged user when root)
//   robust_worker full <folder> <log>      (on a tiny private file system)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ContactTable.h"
#include "DataError.h"
#include "Support.h"

namespace {

using robust::Texts;
const char* const kFields[] = {"firstname", "lastname", "address", "phone"};

class Log {
public:
    explicit Log(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644)) {
        if (fd_ < 0) std::exit(2);
    }
    ~Log() { ::close(fd_); }
    void line(std::string text, bool sync) {
        text.push_back('\n');
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(2);
        if (sync) ::fdatasync(fd_);
    }

private:
    int fd_;
};

std::string join(const Texts& t) { return t[0] + '\t' + t[1] + '\t' + t[2] + '\t' + t[3]; }

// One line per message: tabs and newlines would break the log's columns.
std::string flat(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

struct Contacts : ContactTable {
    explicit Contacts(bool open = true)
        : ContactTable(robust::kProgramConnection, {.requireFields = false, .open = open}) {}
    Texts current() {
        Texts t;
        for (int f = 0; f < 4; ++f) t[f] = table.FieldByName(kFields[f]).AsString();
        return t;
    }
    std::int64_t currentId() { return table.FieldByName("ID").AsInteger(); }
    std::int64_t insert(const Texts& t) {
        table.InsertRecord({std::nullopt, t[0], t[1], t[2], t[3]});
        return currentId();
    }
    // Assigns the fields in mask; returns the row as it should now read.
    Texts update(const Texts& old, const Texts& fresh, unsigned mask) {
        Texts result = old;
        table.Edit();
        for (int f = 0; f < 4; ++f) {
            if (!(mask & (1u << f))) continue;
            table.FieldByName(kFields[f]).setAsString(fresh[f]);
            result[f] = fresh[f];
        }
        table.Post();
        return result;
    }
};

Texts freshTexts(const std::string& tag, long seq) {
    const std::string p = tag + std::to_string(seq);
    return {p + "f", p + "l", p + "a", p + "p"};
}

void waitForFile(const std::string& path) {
    for (int i = 0; i < 30000 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Re-reads the table so later edits start from what is in the file now.
void refresh(Contacts& c, Log& log) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            c.table.Close();
            c.connection.Open();
            c.table.Open();
            return;
        } catch (const EDatabaseError& e) {
            log.line("F\tO\t0\t\t\t\t\t" + flat(e.what()), false);
        }
    }
    std::exit(4);
}

int mix(const std::string& tag, unsigned seed, long steps, const std::string& logPath, const std::string& go) {
    Log log(logPath);
    waitForFile(go);
    Contacts c(false);
    refresh(c, log);
    std::mt19937 rng(seed);
    for (long step = 0; step < steps; ++step) {
        // A breath between writes, as between a user's clicks, lets the
        // other process's lock requests in.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (step % 200 == 199) refresh(c, log);
        const unsigned roll = rng() % 100;
        const int count = c.table.RecordCount();
        const Texts fresh = freshTexts(tag, step);
        const char op = (roll < 25 || count == 0) ? 'I' : roll < 80 ? 'U' : 'D';
        std::int64_t id = 0;
        Texts intended = fresh;
        try {
            if (op == 'I') {
                id = c.insert(fresh);
                log.line("I\t" + std::to_string(id) + '\t' + join(fresh), false);
                continue;
            }
            // The first rows are shared by both processes.
            c.table.MoveTo(static_cast<int>(rng() % static_cast<unsigned>(std::min(count, 20))));
            id = c.currentId();
            const Texts old = c.current();
            if (op == 'U') {
                const unsigned mask = 1 + rng() % 15;
                intended = old;
                for (int f = 0; f < 4; ++f)
                    if (mask & (1u << f)) intended[f] = fresh[f];
                const Texts stored = c.update(old, fresh, mask);
                log.line("U\t" + std::to_string(id) + '\t' + join(old) + '\t' + join(stored), false);
            } else {
                intended = old;
                c.table.Delete();
                log.line("D\t" + std::to_string(id) + '\t' + join(old), false);
            }
        } catch (const EDatabaseError& e) {
            const std::string message = flat(e.what());
            log.line(std::string("F\t") + op + '\t' + std::to_string(id) + '\t' + join(intended) + '\t' + message,
                     false);
            if (message.find(robust::kChangedMessage) != std::string::npos) refresh(c, log);
        }
    }
    return 0;
}

// Writes until killed. "B" names the write about to be made, "R" says it
// returned; the log reaches the disk before the next write starts.
int loop(unsigned seed, long seq, const std::string& logPath) {
    Log log(logPath);
    Contacts c;
    std::mt19937 rng(seed);
    for (;; ++seq) {
        const int count = c.table.RecordCount();
        const unsigned roll = rng() % 100;
        const char op = (roll < 40 || count < 20) ? 'I' : roll < 80 ? 'U' : 'D';
        const Texts fresh = freshTexts("k", seq);
        std::int64_t id = 0;
        Texts old;
        if (op != 'I') {
            c.table.MoveTo(static_cast<int>(rng() % static_cast<unsigned>(count)));
            id = c.currentId();
            old = c.current();
        }
        log.line(
            "B\t" + std::to_string(seq) + '\t' + op + '\t' + std::to_string(id) + '\t' + join(old) + '\t' + join(fresh),
            false);
        try {
            if (op == 'I')
                id = c.insert(fresh);
            else if (op == 'U')
                c.update(old, fresh, 0xF);
            else
                c.table.Delete();
            log.line("R\t" + std::to_string(seq) + '\t' + std::to_string(id), true);
        } catch (const EDatabaseError& e) {
            log.line("E\t" + std::to_string(seq) + '\t' + flat(e.what()), true);
        }
    }
}

// Inserts padded rows, logging each that returned, until two have failed;
// returns the failures seen.
int insertUntilFull(Contacts& c, Log& log, std::size_t paddingBytes) {
    const std::string padding(paddingBytes, 'x');
    int failures = 0;
    for (int i = 0; i < 100000 && failures < 2; ++i) {
        const std::string n = std::to_string(i);
        try {
            const std::int64_t id = c.insert({"fill" + n, padding, "a" + n, "p" + n});
            log.line("R\t" + n + '\t' + std::to_string(id), false);
        } catch (const EDatabaseError& e) {
            log.line("F\t" + n + '\t' + flat(e.what()), false);
            ++failures;
        }
    }
    return failures;
}

// Inserts until the file may grow no further, as on a full disk.
int fill(long spare, const std::string& logPath) {
    Log log(logPath);
    Contacts c;
    const auto size = std::filesystem::file_size(robust::kFileName);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(size + spare), static_cast<rlim_t>(size + spare)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 5;
    return insertUntilFull(c, log, 3000) == 2 ? 0 : 6;
}

// Opens the table and tries one insert, without root's power to ignore
// file permissions; logs how far it got.
int tryAsUser(const std::string& logPath) {
    Log log(logPath);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 7;
    Contacts c(false);
    try {
        c.connection.Open();
        c.table.Open();
        log.line("O\tok", false);
    } catch (const EDatabaseError& e) {
        log.line("O\t" + flat(e.what()), false);
        return 0;
    }
    try {
        c.insert({"a", "b", "c", "d"});
        log.line("W\tok", false);
    } catch (const EDatabaseError& e) {
        log.line("W\t" + flat(e.what()), false);
    }
    return 0;
}

void writeFile(const char* path, const std::string& text) { std::ofstream(path) << text; }

// A mount namespace of our own, as root or through a user namespace.
bool privateMounts() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Copies the file onto a nearly full tmpfs, inserts until the disk is full,
// and copies what is left back out for the test to inspect.
int fullDisk(const std::string& logPath) {
    namespace fs = std::filesystem;
    Log log(logPath);
    if (!privateMounts()) return 8;
    fs::create_directory("disk");
    if (mount("tmpfs", "disk", "tmpfs", 0, "size=160k") != 0) return 8;
    fs::copy_file(robust::kFileName, fs::path("disk") / robust::kFileName);
    fs::current_path("disk");
    int failures = 0;
    {
        Contacts c;
        failures = insertUntilFull(c, log, 1500);
    }
    for (const char* suffix : {"", "-journal"}) {
        const std::string name = std::string(robust::kFileName) + suffix;
        if (fs::exists(name)) fs::copy_file(name, fs::path("..") / ("after.mdb" + std::string(suffix)));
    }
    return failures == 2 ? 0 : 6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return 1;
    std::filesystem::current_path(args[1]);
    try {
        if (args[0] == "mix" && args.size() == 7)
            return mix(args[2], static_cast<unsigned>(std::stoul(args[3])), std::stol(args[4]), args[5], args[6]);
        if (args[0] == "loop" && args.size() == 5)
            return loop(static_cast<unsigned>(std::stoul(args[2])), std::stol(args[3]), args[4]);
        if (args[0] == "fill" && args.size() == 4) return fill(std::stol(args[2]), args[3]);
        if (args[0] == "try" && args.size() == 3) return tryAsUser(args[2]);
        if (args[0] == "full" && args.size() == 3) return fullDisk(args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "robust_worker: %s\n", e.what());
        return 3;
    }
    return 1;
}
