#include "WaitDialog.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>

#include "WaitProgress.h"

namespace {

QPointer<QProgressDialog>& dialog()
{
    static QPointer<QProgressDialog> value;
    return value;
}

bool showWait(const std::string& what, int waitedMs, bool done)
{
    QPointer<QProgressDialog>& d = dialog();
    if (done) {
        if (d)
            d->deleteLater();
        d = nullptr;
        return true;
    }
    if (!d) {
        d = new QProgressDialog(QApplication::activeWindow());
        d->setWindowModality(Qt::ApplicationModal);
        d->setRange(0, 0);  // no end known: a busy bar
        d->setMinimumDuration(0);
        d->setCancelButtonText(QObject::tr("Cancel"));
        d->setLabelText(QObject::tr("Waiting for the database server to %1...").arg(QString::fromStdString(what)));
        d->show();
    }
    d->setValue(waitedMs / 100);
    // Modal: clicks elsewhere are refused while the windows repaint.
    QCoreApplication::processEvents();
    return d && !d->wasCanceled();
}

}  // namespace

void installWaitDialog()
{
    setWaitProgress(&showWait);
}
