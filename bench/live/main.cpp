// bench_file_live <file> [commits]: eight contact books on one contact file
// of a million rows (this one and seven followers, each a process of its
// own) while another program commits a one-row change ten times a second.
// Reports, for this window, the time from commit to shown (95th percentile)
// and its longest stall; for the followers, the CPU time a window spends on
// each outside commit; for the writer, its longest commit.
// bench_file_live --follow <file> <index> <phone> is a follower.
#include <sqlite3.h>

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ContactTable.h"
#include "Followers.h"
#include "Stats.h"
#include "TApplication.h"
#include "WindowStall.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindows = 8;
constexpr int kDefaultCommits = 100;
constexpr auto kCommitEvery = std::chrono::milliseconds(100);
constexpr int kWaitMs = 120000;

// One change to one row, as another program commits it.
struct Commit {
    int index = 0;
    std::int64_t id = 0;
    std::string phone;
    std::atomic<bool> done{false};
    Clock::time_point at;  // set before done
    double waitMs = 0;     // how long the commit took the writer
};

// Commits on a thread of its own, on a connection kept open as a program
// keeps it, one change every kCommitEvery from the start.
void writeCommits(const std::string& file, std::vector<Commit>& commits) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE Table1 SET phone = ? WHERE ID = ?", -1, &update, nullptr);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < commits.size(); ++i) {
        std::this_thread::sleep_until(start + kCommitEvery * static_cast<int>(i));
        Commit& c = commits[i];
        const auto before = Clock::now();
        sqlite3_bind_text(update, 1, c.phone.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, c.id);
        if (sqlite3_step(update) != SQLITE_DONE) std::fprintf(stderr, "commit failed: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(update);
        c.at = Clock::now();
        c.waitMs = std::chrono::duration<double, std::milli>(c.at - before).count();
        c.done = true;
    }
    sqlite3_finalize(update);
    sqlite3_close_v2(db);
}

// Turns the event loop until every commit shows in the table; the time each took.
std::vector<double> msUntilShown(const TADOTable& table, std::vector<Commit>& commits) {
    std::vector<double> shown(commits.size(), -1);
    std::size_t left = commits.size();
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        for (std::size_t i = 0; i < commits.size(); ++i) {
            if (shown[i] >= 0 || !commits[i].done || table.CellText(commits[i].index, 4) != commits[i].phone) continue;
            shown[i] = std::chrono::duration<double, std::milli>(Clock::now() - commits[i].at).count();
            if (--left == 0) loop.quit();
        }
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return shown;
}

// Turns the event loop until the row at index shows phone.
bool shows(const TADOTable& table, int index, const std::string& phone) {
    const auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (table.CellText(index, 4) != phone) {
        if (Clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void commitOnce(const std::string& file, std::int64_t id, const std::string& phone) {
    std::vector<Commit> one(1);
    one[0].id = id;
    one[0].phone = phone;
    writeCommits(file, one);
}

double percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(0.95 * static_cast<double>(values.size() - 1) + 0.5)];
}

std::int64_t idAt(const TADOTable& table, int index) { return std::stoll(std::string(table.CellText(index, 0))); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_file_live <contact file> [commits]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    if (std::string(argv[1]) == "--follow" && argc == 5) return bench::follow(argv[2], std::stoi(argv[3]), argv[4]);
    const int commitCount = argc > 2 ? std::stoi(argv[2]) : kDefaultCommits;
    const std::filesystem::path data = std::filesystem::absolute(argv[1]);
    QTemporaryDir dir(QString::fromStdString((data.parent_path() / "live-bench-XXXXXX").string()));
    const std::string file = QDir(dir.path()).filePath("Database1.mdb").toStdString();
    std::filesystem::copy_file(data, file);

    bench::ContactTable contacts(file);
    TADOTable& table = contacts.table;
    table.WaitForAllRows();
    const int rows = table.RecordCount();
    std::mt19937 random(7);
    std::vector<int> indices(static_cast<std::size_t>(rows));
    std::iota(indices.begin(), indices.end(), 0);
    std::shuffle(indices.begin(), indices.end(), random);
    const int ready = indices.back();
    // This window's first pass after the load is over once the change shows.
    commitOnce(file, idAt(table, ready), "warm-up");
    shows(table, ready, "warm-up");

    bench::Followers followers(kWindows - 1, file, ready, "followers-ready");
    if (!followers.allSaid("loaded", kWaitMs)) std::fprintf(stderr, "a follower did not load\n");
    commitOnce(file, idAt(table, ready), "followers-ready");
    if (!followers.allSaid("ready", kWaitMs)) std::fprintf(stderr, "a follower did not follow\n");
    shows(table, ready, "followers-ready");

    std::vector<Commit> commits(static_cast<std::size_t>(std::min(commitCount, rows - 1)));
    for (std::size_t i = 0; i < commits.size(); ++i) {
        commits[i].index = indices[i];
        commits[i].id = idAt(table, indices[i]);
        commits[i].phone = "live-" + std::to_string(i);
    }
    followers.mark();
    std::vector<double> latencies;
    bench::StallMeter meter;
    const auto stalls = meter.measure([&] {
        std::thread writer(writeCommits, std::cref(file), std::ref(commits));
        latencies = msUntilShown(table, commits);
        writer.join();
    });
    const std::vector<double> cpuMs = followers.stop();
    const double cpuPerCommit =
        std::accumulate(cpuMs.begin(), cpuMs.end(), 0.0) / double(cpuMs.size()) / double(commits.size());
    double writerWorst = 0;
    for (const Commit& c : commits) writerWorst = std::max(writerWorst, c.waitMs);
    const auto missed = std::count(latencies.begin(), latencies.end(), -1.0);
    if (missed) std::fprintf(stderr, "%ld changes never showed\n", static_cast<long>(missed));
    std::printf("file_live_rows=%d file_live_windows=%d file_live_commits=%zu file_live_median_ms=%.0f\n", rows,
                kWindows, commits.size(), bench::median(latencies));
    std::printf("%s %s %s %s\n", bench::pair("file_live_cpu_per_commit_ms", cpuPerCommit).c_str(),
                bench::pair("file_live_latency_ms", missed ? -1 : std::round(percentile95(latencies))).c_str(),
                bench::pair("file_live_stall_max_ms", std::round(stalls.worstMs)).c_str(),
                bench::pair("file_live_writer_wait_max_ms", std::round(writerWorst)).c_str());
    return 0;
}
