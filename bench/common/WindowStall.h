#pragma once
// How long a benchmark's window thread goes without turning its event loop
// (and so without painting) while work runs: a 5 ms timer inside and, on a
// display, the stall probe pinging the window from outside.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace bench {

// CPU seconds of a clock such as CLOCK_THREAD_CPUTIME_ID.
double threadCpuSeconds(clockid_t clock);

// Records the longest time the window thread left a 5 ms timer waiting.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    struct Figures {
        double dialogMs = 0;  // worst before dialogAnswered()
        double worstMs = 0;   // worst from then until the work ended
        int over100 = 0;
        double seconds = 0;
        double windowCpuS = 0;   // the window thread's own CPU time
        double processCpuS = 0;  // the whole program's
    };
    Figures measure(const std::function<void()>& work) {
        figures_ = {};
        const double cpu0 = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double all0 = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        since_.start();
        clock_.start();
        timer_.start();
        work();
        tick();
        timer_.stop();
        figures_.seconds = since_.nsecsElapsed() / 1e9;
        figures_.windowCpuS = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        figures_.processCpuS = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
        return figures_;
    }
    // What came before (a file dialog) is told apart from the work itself:
    // its worst goes to dialogMs and the count starts again.
    void dialogAnswered() {
        tick();
        figures_.dialogMs = figures_.worstMs;
        figures_.worstMs = 0;
        figures_.over100 = 0;
    }

private:
    void tick() {
        const double late = clock_.nsecsElapsed() / 1e6 - kTickMs;
        clock_.restart();
        figures_.worstMs = std::max(figures_.worstMs, late);
        if (late > 100) ++figures_.over100;
        if (qEnvironmentVariableIsSet("BENCH_STALLS") && late > 20)
            std::fprintf(stderr, "stall %.0f ms ending at %.3f s\n", late, since_.nsecsElapsed() / 1e9);
    }
    static constexpr int kTickMs = 5;
    QTimer timer_;
    QElapsedTimer clock_, since_;
    Figures figures_;
};

// The stall probe run against this process from outside, when DISPLAY is
// set and STALL_PROBE names the probe.
class OutsideProbe {
public:
    OutsideProbe() {
        const QString script = qEnvironmentVariable("STALL_PROBE");
        if (script.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(script)) return;
        probe_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe_.start(script, {QString::number(::getpid())});  // by its own #! line
        if (!probe_.waitForStarted()) return;
        // Give it time to find the window before the work starts.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // "pings=N stall_max_ms=M pings_over_100ms=K", or empty.
    QString stop() {
        if (probe_.state() == QProcess::NotRunning) return {};
        probe_.terminate();
        probe_.waitForFinished(10000);
        const QString line = QString::fromLocal8Bit(probe_.readAllStandardOutput()).trimmed();
        std::fprintf(stderr, "stall probe: %s\n", qPrintable(line));
        return line;
    }

private:
    QProcess probe_;
};

// One name=value figure of the probe's line, or "n/a".
QString probeFigure(const QString& line, const QString& name);

}  // namespace bench
