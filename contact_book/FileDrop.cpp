#include "FileDrop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <memory>

#include "ContactFiles.h"
#include "ContactTransfer.h"
#include "Messages.h"
#include "TADOTable.h"
#include "WaitService.h"

namespace {

// The box shows once a store takes longer than this.
constexpr int kProgressDelayMs = 500;
// The store asks every thousand rows; a turn of the event loop (and the box's
// repaint) that often costs about as much as the storing itself.
constexpr int kTurnEveryMs = 30;

QString questionText(const QStringList& names, std::size_t count, std::size_t alike) {
    QString text = QObject::tr("Import %1 contacts from %2?").arg(count).arg(names.join(QStringLiteral(", ")));
    if (alike) text += QObject::tr("\n%1 of them have the name of a contact already there.").arg(alike);
    return text;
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
    RowBatch rows = newContactRows();
    QStringList names;
    for (const QUrl& url : files) names << QFileInfo(url.toLocalFile()).fileName();
    // A big file takes seconds to read: beside the window, which keeps painting.
    const auto readAll = [&](const WorkProgress& progress) {
        for (const QUrl& url : files) {
            const auto keepReading = [&] { return progress(int(rows.rowCount()), 0); };
            if (!appendContactsToImport(url.toLocalFile().toStdString(), rows, keepReading)) return false;
        }
        return true;
    };
    const QString reading = QObject::tr("Reading %1...").arg(names.join(QStringLiteral(", ")));
    if (!installedWaitService()->runBeside(reading.toStdString(), readAll)) return std::nullopt;
    if (!table.WaitForAllRows()) return std::nullopt;
    if (!AskQuestion(questionText(names, rows.rowCount(), countLikeExisting(table, rows)))) return std::nullopt;

    QProgressDialog progress(QObject::tr("Importing contacts..."), QObject::tr("Cancel"), 0, int(rows.rowCount()),
                             owner);
    progress.setWindowTitle(MessageCaption());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(kProgressDelayMs);
    QElapsedTimer sinceTurn;
    std::size_t shown = 0;
    const std::int32_t before = table.RecordCount();
    const bool stored = table.InsertRecords(rows, [&](std::size_t done) {
        if (sinceTurn.isValid() && sinceTurn.elapsed() < kTurnEveryMs) return !progress.wasCanceled();
        sinceTurn.start();
        // Once every row is in, the rows are taken into the table and progress
        // keeps telling the total: setting it again would close and reopen the box.
        if (done != shown) progress.setValue(int(done));
        shown = done;
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    if (!stored) return std::nullopt;
    ImportOutcome outcome;
    for (int i = before; i < table.RecordCount(); ++i) outcome.added.push_back(table.RowId(i));
    return outcome;
}
