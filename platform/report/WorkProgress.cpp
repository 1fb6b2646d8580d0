#include "WorkProgress.h"

#include <QApplication>
#include <QProgressDialog>

#include "Messages.h"

namespace {
constexpr int kShowAfterMs = 300;
constexpr int kYieldEveryMs = 20;
}  // namespace

WorkProgress::WorkProgress(QWidget* owner, QString label) : owner_(owner), label_(std::move(label)) {
    started_.start();
    lastYield_.start();
}

WorkProgress::~WorkProgress() = default;

bool WorkProgress::operator()(int done, int total) {
    if (lastYield_.elapsed() < kYieldEveryMs) return !box_ || !box_->wasCanceled();
    lastYield_.restart();
    if (!box_ && started_.elapsed() >= kShowAfterMs) {
        // Making and showing the box takes a moment of its own.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        box_ = std::make_unique<QProgressDialog>(label_, QObject::tr("Cancel"), 0, total, owner_);
        box_->setWindowModality(Qt::ApplicationModal);
        box_->setWindowTitle(MessageCaption());
        box_->setMinimumDuration(0);
        box_->setAutoReset(false);
        box_->setAutoClose(false);
    }
    if (!box_) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    // A modal box handles the events itself, but only when the value changes.
    if (box_->value() != done) box_->setValue(done);
    else QCoreApplication::processEvents();
    return !box_->wasCanceled();
}
