// "All" on the million-row file through the contact book's real main window
// with its grid bound, from the click until the preview has painted its first
// page, against the sqlite3 shell reading the same rows to /dev/null. Also the
// peak memory above the process's size before the click, what stays after
// the preview closes, and the longest stall of the GUI thread from the click
// until the first page is painted (closing the preview is timed on its own).
//   bench_report_window <contacts file>
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "SqliteShell.h"
#include "Unit1.h"
#include "TApplication.h"
#include "PreparedReport.h"

namespace {

// A line of /proc/self/status in MB, e.g. "VmRSS:".
double statusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return -1;
}

// Starts the peak (VmHWM) afresh at the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Records the longest time the GUI thread left a 5 ms timer waiting.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = clock_.nsecsElapsed() / 1e6;
            clock_.restart();
            worst_ = std::max(worst_, gap - kTickMs);
            if (qEnvironmentVariableIsSet("BENCH_STALLS") && gap > 20)
                std::fprintf(stderr, "stall %.0f ms ending at %.3f s\n", gap, since_.nsecsElapsed() / 1e9);
        });
    }
    void start() {
        since_.start();
        worst_ = 0;
        clock_.start();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return worst_;
    }

private:
    static constexpr int kTickMs = 5;
    QTimer timer_;
    QElapsedTimer clock_, since_;
    double worst_ = 0;
};

struct AllRun {
    double seconds = 0;       // click to first page painted
    double peakMb = 0;        // peak resident above the size before the click
    double afterCloseMb = 0;  // resident after the preview closed, above the size before
    double stallMs = 0;       // longest, from the click until the first page is painted
    double closeMs = 0;       // closing the preview, one event of its own
    int pages = 0;
};

// Clicks "All" and closes the preview once its first page is painted.
AllRun clickAll() {
    AllRun run;
    StallMeter stalls;
    QElapsedTimer clock, closing;
    const double before = statusMb("VmRSS:");
    TfrxReport::setPreviewObserver([&](QDialog* preview) {
        auto* area = preview->findChild<QScrollArea*>();
        if (area && area->widget()) area->widget()->repaint();
        run.seconds = clock.nsecsElapsed() / 1e9;
        run.stallMs = stalls.stop();
        if (qEnvironmentVariableIsSet("BENCH_STALLS")) std::fprintf(stderr, "first page at %.3f s\n", run.seconds);
        run.peakMb = statusMb("VmHWM:") - before;
        run.pages = int(Form1->frxReport1.Prepared().pages.size());
        closing.start();
        preview->reject();
    });
    resetPeak();
    stalls.start();
    clock.start();
    Form1->Button5->click();
    run.closeMs = closing.nsecsElapsed() / 1e6;
    TfrxReport::setPreviewObserver(nullptr);
    run.afterCloseMb = statusMb("VmRSS:") - before;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <contacts file>\n", argv[0]);
        return 2;
    }
    const QString file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TApplication app(argc, argv);
    app.Initialize();

    const bench::ShellRun shell = bench::sqliteShell(file.toStdString(), {"SELECT * FROM Table1"}, true);
    const double sqliteSeconds = shell.seconds.at(0);

    // The program's own surroundings: the file as Database1.mdb in the
    // working folder, settings of its own.
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    if (!QFile::link(file, dir.filePath("Database1.mdb"))) return 1;
    QDir::setCurrent(dir.path());

    Form1 = new TForm1;
    Form1->show();
    // First while the rows still arrive, as a user clicking at once would.
    const AllRun early = clickAll();
    Form1->ADOTable1.WaitForAllRows();
    const AllRun run = clickAll();
    delete Form1;

    std::printf(
        "all_1m_pages=%d all_1m_early_s=%.3f early_stall_ms=%.0f stall_ms=%.0f all_1m_s=%.3f sqlite_s=%.3f "
        "after_close_mb=%.0f close_ms=%.0f\n",
        run.pages, early.seconds, early.stallMs, run.stallMs, run.seconds, sqliteSeconds, run.afterCloseMb,
        std::max(early.closeMs, run.closeMs));
    std::printf("all_1m_vs_sqlite=%.2f all_1m_peak_mb=%.0f gui_stall_max_ms=%.0f\n", run.seconds / sqliteSeconds,
                run.peakMb, std::max(early.stallMs, run.stallMs));
    return 0;
}
