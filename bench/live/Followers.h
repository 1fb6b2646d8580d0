#pragma once
// More windows following the same file: each a process of its own (this
// benchmark started again with --follow), as when several people keep the
// contact book open on one shared file. A follower reports the CPU time it
// spent between mark() and stop(), all its threads together.
#include <QProcess>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The follower's side: opens Table1 of file, says "loaded" once every row is
// in and "ready" once the row at index shows phone, then waits for "mark"
// and "stop" on its input and answers "cpu_ms=N".
int follow(const std::string& file, int index, const std::string& phone);

class Followers {
public:
    Followers(int count, const std::string& file, int index, const std::string& phone);
    ~Followers();
    Followers(const Followers&) = delete;
    Followers& operator=(const Followers&) = delete;

    // Each waits until every follower said `line`; false after timeoutMs.
    bool allSaid(const char* line, int timeoutMs);
    void mark();
    // The CPU milliseconds each spent since mark().
    std::vector<double> stop();

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace bench
