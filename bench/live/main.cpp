// bench_file_live <file>: two programs on one contact file of a million rows.
// Another connection commits a change to one row at a time; this program's
// table, in a running application, shows it by itself. Reports the time from
// commit to shown (95th percentile over kChanges) and the window thread's
// longest stall while it follows them.
#include <sqlite3.h>

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ContactTable.h"
#include "Stats.h"
#include "WindowStall.h"
#include "TApplication.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChanges = 40;

// Commits one change the way another program would, on a thread of its own
// so that the window thread's stalls are its own; returns when it committed.
Clock::time_point commitElsewhere(const std::string& file, std::int64_t id, const std::string& phone) {
    Clock::time_point committed;
    std::thread other([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 10000);
        const std::string sql = "UPDATE Table1 SET phone = '" + phone + "' WHERE ID = " + std::to_string(id);
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "commit failed: %s\n", sqlite3_errmsg(db));
        committed = Clock::now();
        sqlite3_close_v2(db);
    });
    // The window thread keeps its loop turning while the other program commits.
    while (committed == Clock::time_point{}) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    other.join();
    return committed;
}

// Turns the event loop until the row shows phone; the time it took after `from`.
double msUntilShown(const TADOTable& table, int index, const std::string& phone, Clock::time_point from) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (table.CellText(index, 4) == phone) loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(0.95 * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_file_live <contact file>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const std::filesystem::path data = std::filesystem::absolute(argv[1]);
    QTemporaryDir dir(QString::fromStdString((data.parent_path() / "live-bench-XXXXXX").string()));
    const std::string file = QDir(dir.path()).filePath("Database1.mdb").toStdString();
    std::filesystem::copy_file(data, file);

    bench::ContactTable contacts(file);
    TADOTable& table = contacts.table;
    table.WaitForAllRows();
    const int rows = table.RecordCount();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, rows - 1);
    // The first change also waits out the first pass that follows the load.
    {
        const int index = pick(random);
        const std::int64_t id = std::stoll(std::string(table.CellText(index, 0)));
        msUntilShown(table, index, "warm-up", commitElsewhere(file, id, "warm-up"));
    }
    std::vector<double> latencies;
    bench::StallMeter meter;
    const auto stalls = meter.measure([&] {
        for (int i = 0; i < kChanges; ++i) {
            const int index = pick(random);
            const std::int64_t id = std::stoll(std::string(table.CellText(index, 0)));
            const std::string phone = "live-" + std::to_string(i);
            latencies.push_back(msUntilShown(table, index, phone, commitElsewhere(file, id, phone)));
        }
    });
    std::printf("file_live_rows=%d file_live_median_ms=%.0f file_live_window_cpu_s=%.2f\n", rows,
                bench::median(latencies), stalls.windowCpuS);
    std::printf("%s %s\n", bench::pair("file_live_latency_ms", std::round(percentile95(latencies))).c_str(),
                bench::pair("file_live_stall_max_ms", std::round(stalls.worstMs)).c_str());
    return 0;
}
