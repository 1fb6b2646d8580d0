/*
 * Runs the work on a second thread while the calling thread turns an event loop, at first without
 * user input and then, if the work is still going, behind a modal progress box. During the run the
 * two sides meet in the atomics of Shared and in a queued quit that wakes the loop. The result and
 * the exception are plain locals, read only after join().
 */
#include "WorkProgress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "Messages.h"

namespace {

constexpr int kShowAfterMs = 300;
constexpr int kUpdateEveryMs = 50;

// What the work's thread tells the window thread, and back.
struct Shared {
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
};

std::unique_ptr<QProgressDialog> makeBox(QWidget* owner, const QString& label, Shared& shared) {
    // A maximum of 0 would turn the bar into a busy indicator, so it is at least 1 while the total
    // is still unknown.
    auto box =
        std::make_unique<QProgressDialog>(label, QObject::tr("Cancel"), 0, std::max(1, shared.total.load()), owner);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(MessageCaption());
    box->setMinimumDuration(0);
    box->setAutoReset(false);
    box->setAutoClose(false);
    box->setValue(shared.done);
    return box;
}

}  // namespace

bool runBesideWindow(QWidget* owner, const QString& label, const std::function<bool(const PageProgress&)>& work) {
    Shared shared;
    QEventLoop loop;
    bool result = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            result = work([&shared](int done, int total) {
                shared.total = total;
                shared.done = done;
                return !shared.cancelled;
            });
        } catch (...) {
            error = std::current_exception();
        }
        // Set before the quit is posted: a loop woken by that quit must find the flag set, or the
        // waiting below would start again with no further quit to come.
        shared.finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QTimer::singleShot(kShowAfterMs, &loop, &QEventLoop::quit);
    if (!shared.finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!shared.finished) {
        const auto box = makeBox(owner, label, shared);
        QTimer update;
        // Cancel reaches the work by polling: QProgressDialog::cancel()
        // ends the box without its canceled() signal.
        QObject::connect(&update, &QTimer::timeout, [&] {
            if (box->wasCanceled()) {
                shared.cancelled = true;
                return;
            }
            box->setMaximum(std::max(1, shared.total.load()));
            box->setValue(shared.done);
        });
        update.start(kUpdateEveryMs);
        while (!shared.finished) loop.exec();
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return result;
}
