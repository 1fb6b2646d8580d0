/*
 * Measures how long a committed edit takes to reach a second, listening client on the same server.
 * Two connections open Table1 in this one thread: the writer posts an edit, then the thread runs
 * the watcher's posted work until the new value shows. Both tables must hold the same number of
 * rows before the edits start.
 */
#include "LiveLatency.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "PostedWork.h"
#include "TADOConnection.h"
#include "TADOTable.h"

namespace bench {

double liveLatencyP95Ms(const std::string& connectionString, int changes) {
    using Clock = std::chrono::steady_clock;
    // The writer does not listen: it is opened before the stand-in event loop is installed.
    TADOConnection writerConnection;
    writerConnection.setConnectionString(connectionString);
    writerConnection.Open();
    TADOTable writer;
    writer.setConnection(&writerConnection);
    writer.setTableName("Table1");
    writer.Open();
    writer.WaitForAllRows();
    PostedWork posted;  // installed before the watcher's connection opens
    TADOConnection connection;
    connection.setConnectionString(connectionString);
    connection.Open();
    TADOTable watcher;
    watcher.setConnection(&connection);
    watcher.setTableName("Table1");
    watcher.Open();
    // A big table's last rows come in the background: its end is posted work.
    const auto opened = Clock::now();
    // Column 0 of the last row stays empty until the background read has delivered it. An empty
    // table never leaves this loop and ends in the exception after two minutes.
    while (watcher.RecordCount() == 0 || watcher.CellText(watcher.RecordCount() - 1, 0).empty()) {
        if (Clock::now() - opened > std::chrono::minutes(2)) throw std::runtime_error("the watcher's rows never came");
        posted.runPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Equal, nonzero counts let one row index serve both tables and keep the modulo below from
    // dividing by zero.
    if (watcher.RecordCount() != writer.RecordCount()) throw std::runtime_error("the watcher sees other rows");

    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        // Steps through scattered rows: with 1,000,000 rows, edit 1 hits row 7919 and edit 200 row
        // 583800.
        const int row = (i * 7919) % writer.RecordCount();
        const std::string phone = "live" + std::to_string(i);
        writer.MoveTo(row);
        writer.Edit();
        writer.FieldByName("phone").setAsString(phone);
        writer.Post();
        const auto committed = Clock::now();
        while (watcher.CellText(row, 4) != phone) {
            if (Clock::now() - committed > std::chrono::seconds(30)) throw std::runtime_error("a change never showed");
            if (posted.count())
                posted.runPosted();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - committed).count());
    }
    std::sort(ms.begin(), ms.end());
    // 200 samples give index 190, the 191st smallest; a single sample gives index 0.
    return ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

}  // namespace bench
