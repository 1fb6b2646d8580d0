/*
 * Starts a program with pipes on its stdin and stdout, feeds it a text, collects what it prints
 * and reports wall time and exit code. The parent writes everything, closes the child's stdin,
 * reads to end of file and then reaps the child; that order is what lets both sides finish.
 */
#include "Process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace bench {
namespace {

// Owns both ends of a pipe: fd[0] reads, fd[1] writes. A closed end becomes -1, so closing it
// again, as the destructor does, has no effect.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe(fd) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() { closeBoth(); }
    void closeEnd(int i) {
        if (fd[i] >= 0) close(fd[i]);
        fd[i] = -1;
    }
    void closeBoth() {
        closeEnd(0);
        closeEnd(1);
    }
};

[[noreturn]] void execChild(const std::vector<std::string>& argv, Pipe& in, Pipe& out) {
    dup2(in.fd[0], STDIN_FILENO);
    dup2(out.fd[1], STDOUT_FILENO);
    // The child must drop its inherited copies: holding the write end of its own stdin would keep
    // it from seeing end of file there.
    in.closeBoth();
    out.closeBoth();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may accept only part of the text, so the loop goes on from the bytes already
        // taken.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the child stopped reading; its exit code tells
        done += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that no write end is open any more, which requires the parent to have closed
        // its own copy first.
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& stdinText) {
    Pipe in, out;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) execChild(argv, in, out);

    in.closeEnd(0);
    out.closeEnd(1);
    // Scripts are small, so writing all before reading cannot fill both pipes.
    writeAll(in.fd[1], stdinText);
    // Gives the child end of file; a program that reads its stdin to the end would otherwise keep
    // waiting, and readAll with it.
    in.closeEnd(1);
    ProcessResult result;
    result.out = readAll(out.fd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Death by a signal is mapped as shells do it: signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (result.exitCode == 127) throw std::runtime_error("cannot start " + argv.front());
    return result;
}

std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace bench
