#include "FileDrop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <memory>

#include "ContactCards.h"
#include "ContactFiles.h"
#include "Messages.h"
#include "TADOTable.h"
#include "WaitService.h"

namespace {

// The box shows once a store takes longer than this.
constexpr int kProgressDelayMs = 500;
// The store asks every thousand rows; a turn of the event loop (and the box's
// repaint) that often costs about as much as the storing itself.
constexpr int kTurnEveryMs = 30;

QString countsOf(const ImportPlan& plan) {
    return QString::fromStdString(
        importCounts(plan.newRows.rowCount(), plan.updates.size(), plan.unchanged, plan.skipped));
}

}  // namespace

QList<QUrl> droppedContactFiles(const QMimeData* data) {
    QList<QUrl> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && contactFileKind(url.toLocalFile().toStdString())) files << url;
    }
    return files;
}

std::optional<ImportOutcome> importDroppedFiles(QWidget* owner, TADOTable& table, const QList<QUrl>& files) {
    ContactImport import;
    QStringList names;
    for (const QUrl& url : files) names << QFileInfo(url.toLocalFile()).fileName();
    // A big file takes seconds to read: beside the window, which keeps painting.
    const auto readAll = [&](const WorkProgress& progress) {
        for (const QUrl& url : files) {
            const auto keepReading = [&] { return progress(int(import.rows.rowCount()), 0); };
            if (!appendContactsToImport(url.toLocalFile().toStdString(), import, keepReading)) return false;
        }
        return true;
    };
    const QString from = names.join(QStringLiteral(", "));
    const QString reading = QObject::tr("Reading %1...").arg(from);
    if (!installedWaitService()->runBeside(reading.toStdString(), readAll)) return std::nullopt;
    if (!table.WaitForAllRows()) return std::nullopt;
    const ImportPlan plan = planImport(table, import, cardClockMs());
    if (plan.newRows.empty() && plan.updates.empty()) {
        ShowMessage(QObject::tr("Nothing to import from %1: %2.").arg(from, countsOf(plan)));
        return std::nullopt;
    }
    QString question = QObject::tr("Import from %1: %2?").arg(from, countsOf(plan));
    if (!import.summary.encoding.empty())
        question += QObject::tr("\nThe text was read as %1.").arg(QString::fromStdString(import.summary.encoding));
    if (!AskQuestion(question)) return std::nullopt;

    QProgressDialog progress(QObject::tr("Importing contacts..."), QObject::tr("Cancel"), 0,
                             int(plan.newRows.rowCount()), owner);
    progress.setWindowTitle(MessageCaption());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(kProgressDelayMs);
    QElapsedTimer sinceTurn;
    std::size_t shown = 0;
    return storeImport(table, plan, [&](std::size_t done) {
        if (sinceTurn.isValid() && sinceTurn.elapsed() < kTurnEveryMs) return !progress.wasCanceled();
        sinceTurn.start();
        // Once every row is in, the rows are taken into the table and progress
        // keeps telling the total: setting it again would close and reopen the box.
        if (done != shown) progress.setValue(int(done));
        shown = done;
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
}
