#include "Followers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <thread>

#include "ContactTable.h"
#include "Process.h"
#include "WindowStall.h"

namespace bench {
namespace {

// Turns the event loop, looking at done() every checkMs, until it holds.
void turnUntil(const std::function<bool()>& done, int checkMs) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(checkMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int follow(const std::string& file, int index, const std::string& phone) {
    ContactTable contacts(file);
    TADOTable& table = contacts.table;
    table.WaitForAllRows();
    say("loaded");
    turnUntil([&] { return table.CellText(index, 4) == phone; }, 10);
    say("ready");
    std::atomic<int> lines{0};
    std::thread input([&] {
        for (std::string line; lines < 2 && std::getline(std::cin, line);) ++lines;
        lines = 2;
    });
    turnUntil([&] { return lines >= 1; }, 50);
    const double start = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    turnUntil([&] { return lines >= 2; }, 50);
    const double spent = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    input.join();
    std::printf("cpu_ms=%.3f\n", spent * 1000);
    std::fflush(stdout);
    return 0;
}

Followers::Followers(int count, const std::string& file, int index, const std::string& phone) {
    const QStringList args{"--follow", QString::fromStdString(file), QString::number(index),
                           QString::fromStdString(phone)};
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromStdString(selfExecutable()), args);
        processes_.push_back(std::move(process));
    }
}

Followers::~Followers() {
    for (auto& process : processes_) {
        if (process->state() == QProcess::NotRunning) continue;
        process->kill();
        process->waitForFinished(10000);
    }
}

bool Followers::allSaid(const char* line, int timeoutMs) {
    for (auto& process : processes_) {
        while (!process->canReadLine())
            if (!process->waitForReadyRead(timeoutMs)) return false;
        if (process->readLine().trimmed() != line) return false;
    }
    return true;
}

void Followers::mark() {
    for (auto& process : processes_) process->write("mark\n");
    for (auto& process : processes_) process->waitForBytesWritten(10000);
}

std::vector<double> Followers::stop() {
    std::vector<double> cpuMs;
    for (auto& process : processes_) process->write("stop\n");
    for (auto& process : processes_) {
        process->waitForFinished(60000);
        const QString out = QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
        cpuMs.push_back(probeFigure(out, "cpu_ms").toDouble());
    }
    return cpuMs;
}

}  // namespace bench
