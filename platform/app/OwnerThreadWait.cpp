#include "OwnerThreadWait.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
#include <vector>

#include "Messages.h"
#include "StorageGateway.h"

namespace {

// The box appears once a wait has taken this long.
constexpr int kBoxDelayMs = 300;
// Looks again now and then too, should a wake-up never come.
constexpr int kRecheckMs = 50;

std::vector<QEventLoop*>& runningLoops() {
    static std::vector<QEventLoop*> loops;
    return loops;
}

}  // namespace

bool waitWithEventsRunning(const std::string& what, const std::function<bool()>& ready) {
    if (ready()) return true;
    QEventLoop loop;
    runningLoops().push_back(&loop);
    bool cancelled = false;
    std::unique_ptr<QProgressDialog> box;
    QTimer recheck;
    QObject::connect(&recheck, &QTimer::timeout, &loop, &QEventLoop::quit);
    recheck.start(kRecheckMs);
    QTimer boxDelay;
    boxDelay.setSingleShot(true);
    QObject::connect(&boxDelay, &QTimer::timeout, &loop, [&] {
        box = std::make_unique<QProgressDialog>(QString::fromStdString(what), QObject::tr("Cancel"), 0, 0,
                                                QApplication::activeWindow());
        box->setWindowTitle(MessageCaption());
        box->setWindowModality(Qt::ApplicationModal);
        box->setMinimumDuration(0);
        QObject::connect(box.get(), &QProgressDialog::canceled, &loop, [&] {
            cancelled = true;
            loop.quit();
        });
        box->show();
        loop.quit();  // from now on the box takes the user's input
    });
    boxDelay.start(kBoxDelayMs);
    // Until the box shows, input waits in the queue: a click must not start
    // other work on the rows in between.
    while (!cancelled && !(box && box->wasCanceled()) && !ready())
        loop.exec(box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    std::erase(runningLoops(), &loop);
    return !cancelled && !(box && box->wasCanceled());
}

void installOwnerThreadHooks() {
    // Background reads report their end through the event loop, so tables
    // never wait for them on this thread; work that needs every row waits
    // with the events running and looks again at once.
    setOwnerThreadPoster([](std::function<void()> work) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [work = std::move(work)] {
                work();
                for (QEventLoop* loop : runningLoops()) loop->quit();
            },
            Qt::QueuedConnection);
    });
    setOwnerThreadWait(&waitWithEventsRunning);
}
