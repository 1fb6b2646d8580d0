#include "WindowWaits.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTimer>
#include <exception>
#include <thread>

#include "Messages.h"

namespace {

// Looks again now and then too, should a wake-up never come.
constexpr int kSliceMs = 50;

}  // namespace

WindowWaits::~WindowWaits() = default;

void WindowWaits::retire() {
    const std::lock_guard lock(mutex_);
    live_ = false;
    box_.reset();
}

bool WindowWaits::postsToOwnerThread() const {
    const std::lock_guard lock(mutex_);
    return live_;
}

void WindowWaits::postToOwnerThread(std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    if (!live_) return;
    // Work that needs every row waits with the events running: it looks
    // again as soon as posted work has run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, work = std::move(work)] {
            work();
            wakeWaits();
        },
        Qt::QueuedConnection);
}

void WindowWaits::wakeWaits() {
    for (QEventLoop* loop : loops_) loop->quit();
}

void WindowWaits::runSlice() {
    QEventLoop loop;
    loops_.push_back(&loop);
    QTimer::singleShot(kSliceMs, &loop, &QEventLoop::quit);
    // Until the box shows, input waits in the queue: a click must not start
    // other work on what is awaited.
    loop.exec(box_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    std::erase(loops_, &loop);
}

bool WindowWaits::waitUntil(const std::string& text, const std::function<bool()>& ready) {
    if (!postsToOwnerThread()) return WaitService::waitUntil(text, ready);
    Waiting waiting(*this, text);
    while (!ready()) {
        if (!waiting.goOn()) return false;
        runSlice();
    }
    return true;
}

bool WindowWaits::runBeside(const std::string& text, const std::function<bool(const WorkProgress&)>& work) {
    if (!postsToOwnerThread()) return WaitService::runBeside(text, work);
    std::atomic<int> done{0}, total{0};
    std::atomic<bool> cancelled{false}, finished{false};
    bool result = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            result = work([&](int d, int t) {
                total = t;
                done = d;
                return !cancelled;
            });
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { wakeWaits(); }, Qt::QueuedConnection);
    });
    {
        Waiting waiting(*this, text);
        while (!finished) {
            if (!waiting.goOn(done, total)) cancelled = true;
            if (!finished) runSlice();
        }
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return result;
}

bool WindowWaits::ask(const std::string& question) {
    if (!postsToOwnerThread()) return WaitService::ask(question);
    return AskQuestion(QString::fromStdString(question));
}

void WindowWaits::quietStep() {
    if (postsToOwnerThread()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool WindowWaits::boxStep(const std::string& text, int, int done, int total) {
    if (!postsToOwnerThread()) return true;
    if (!box_) {
        box_ = std::make_unique<ProgressBox>(QString::fromStdString(text));
        // Cancel is heard at once, not at the end of the slice.
        QObject::connect(&box_->dialog(), &QProgressDialog::canceled, [this] { wakeWaits(); });
    }
    box_->setText(QString::fromStdString(text));
    box_->setProgress(done, total);
    // Modal: clicks elsewhere are refused while the windows repaint.
    QCoreApplication::processEvents();
    return box_ && !box_->cancelled();
}

void WindowWaits::boxBegin() { ++boxUsers_; }

void WindowWaits::boxEnd() {
    if (boxUsers_ > 0 && --boxUsers_ == 0) box_.reset();
}
