#include "WaitDialog.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include "Messages.h"
#include "WaitProgress.h"

namespace {

QPointer<QProgressDialog>& dialog() {
    static QPointer<QProgressDialog> value;
    return value;
}

bool showWait(const QString& label, int waitedMs, bool done) {
    QPointer<QProgressDialog>& d = dialog();
    if (done) {
        // Hidden now: an error box shown next runs its own event loop, in
        // which the deferred delete would not happen.
        if (d) {
            d->hide();
            d->deleteLater();
        }
        d = nullptr;
        return true;
    }
    if (!d) {
        d = new QProgressDialog(QApplication::activeWindow());
        d->setWindowModality(Qt::ApplicationModal);
        d->setWindowTitle(MessageCaption());
        d->setRange(0, 0);  // no end known: a busy bar
        d->setMinimumDuration(0);
        d->setCancelButtonText(QObject::tr("Cancel"));
        d->setLabelText(elidedForBox(label));
        d->show();
    }
    d->setValue(waitedMs / 100);
    // Modal: clicks elsewhere are refused while the windows repaint.
    QCoreApplication::processEvents();
    return d && !d->wasCanceled();
}

}  // namespace

void installWaitDialog() {
    // Before the box: repaints and timers, not the user's keys and clicks,
    // which wait for the box or the end of the wait.
    setQuietWait([] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    setWaitProgress([](const std::string& what, int waitedMs, bool done) {
        return showWait(
            QObject::tr("Waiting for the database server.\nTrying to %1...").arg(QString::fromStdString(what)),
            waitedMs, done);
    });
    setLockWaitProgress([](const std::string& path, int waitedMs, bool done) {
        return showWait(QObject::tr("Another program holds the database file '%1'.\nWaiting for it to let go...")
                            .arg(QString::fromStdString(path)),
                        waitedMs, done);
    });
}
