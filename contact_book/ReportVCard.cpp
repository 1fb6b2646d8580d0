#include "ReportVCard.h"

#include <QFile>
#include <QObject>
#include <vector>

#include "ContactWriter.h"
#include "DataError.h"
#include "FileWriter.h"

namespace {

constexpr std::size_t kItemsPerRow = 5;  // ID, firstname, lastname, address, phone

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

void writeRow(ContactWriter& writer, const std::vector<QByteArray>& items) {
    if (items.size() != kItemsPerRow) return;
    writer.write({view(items[1]), view(items[2]), view(items[3]), view(items[4])});
}

[[noreturn]] void cannotWrite(const QString& path, const FileWriter& file) {
    throw EDatabaseError(
        QStringLiteral("Cannot write \"%1\": %2").arg(path, QString::fromStdString(file.error())).toStdString());
}

bool writeVCards(const PreparedReport& report, const QString& path, const PageProgress& progress) {
    FileWriter file(QFile::encodeName(path).toStdString());
    if (!file.ok()) cannotWrite(path, file);
    ContactWriter writer(ContactFileKind::VCard, VCardVersion::V4_0, [&](std::string_view bytes) {
        if (!file.write(bytes)) cannotWrite(path, file);
    });
    const int total = int(report.pages.size());
    std::vector<QByteArray> items;
    int row = -1;
    for (int p = 0; p < total; ++p) {
        for (const DrawItem& item : report.pages[std::size_t(p)].items) {
            if (item.dataRow < 0) continue;
            if (item.dataRow != row) {
                writeRow(writer, items);
                items.clear();
                row = item.dataRow;
            }
            items.push_back(item.text.toUtf8());
        }
        if (progress && !progress(p + 1, total)) return false;  // the file is dropped unnamed
    }
    writeRow(writer, items);
    writer.finish();
    if (!file.commit()) cannotWrite(path, file);
    return true;
}

}  // namespace

ReportExportChoice vCardExportOfListing() {
    return {QStringLiteral("exportVCard"),     QObject::tr("vCard file..."), QObject::tr("Export to vCard"),
            QObject::tr("vCard file (*.vcf)"), QStringLiteral("vcf"),        writeVCards};
}
