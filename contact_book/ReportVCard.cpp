/*
 * Rebuilds contacts from the items of a prepared report and saves them as vCards. writeVCards
 * gathers neighbouring items with the same dataRow, and appendRow turns each full set into a card.
 * QSaveFile replaces the target only on commit, so an error or a cancel before that leaves an
 * existing file as it was.
 */
#include "ReportVCard.h"

#include <QObject>
#include <QSaveFile>
#include <vector>

#include "VCardWriter.h"
#include "data/DataError.h"

namespace {

constexpr std::size_t kItemsPerRow = 5;  // ID, firstname, lastname, address, phone

void appendRow(std::string& out, const std::vector<QString>& items) {
    // Also passes over the empty list that precedes the first row.
    if (items.size() != kItemsPerRow) return;
    appendVCard(out, {items[1].toStdString(), items[2].toStdString(), items[3].toStdString(), items[4].toStdString()});
}

bool writeVCards(const PreparedReport& report, const QString& path, const PageProgress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EDatabaseError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()).toStdString());
    const int total = int(report.pages.size());
    // Kept outside the page loop, so a row whose items continue on the next page stays one
    // contact.
    std::vector<QString> items;
    int row = -1;
    for (int p = 0; p < total; ++p) {
        std::string out;
        for (const DrawItem& item : report.pages[std::size_t(p)].items) {
            if (item.dataRow < 0) continue;
            if (item.dataRow != row) {
                // A new row number means the previous row is complete.
                appendRow(out, items);
                items.clear();
                row = item.dataRow;
            }
            items.push_back(item.text);
        }
        if (file.write(out.data(), qint64(out.size())) < 0)
            throw EDatabaseError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()).toStdString());
        if (progress && !progress(p + 1, total)) return false;  // the save file drops what it wrote
    }
    // No further row follows to push out the last one, so it is written here.
    std::string last;
    appendRow(last, items);
    if (file.write(last.data(), qint64(last.size())) < 0 || !file.commit())
        throw EDatabaseError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()).toStdString());
    return true;
}

}  // namespace

ReportExportChoice vCardExportOfListing() {
    return {QStringLiteral("exportVCard"),     QObject::tr("vCard file..."), QObject::tr("Export to vCard"),
            QObject::tr("vCard file (*.vcf)"), QStringLiteral("vcf"),        writeVCards};
}
