#include "ReportExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <memory>
#include <vector>

#include "DataError.h"
#include "FileDevice.h"
#include "PageRenderer.h"

namespace {

constexpr int kPdfResolution = 1200;

[[noreturn]] void cannotWrite(const QString& path, const QString& why) {
    throw EDatabaseError(QStringLiteral("Cannot write \"%1\": %2").arg(path, why).toStdString());
}

// Without a callback the export runs to its end.
bool goOn(const PageProgress& progress, int done, int total) { return !progress || progress(done, total); }

// Puts a finished file in place: too late to cancel.
void commit(FileDevice& file, const QString& path) {
    if (!file.file().commit()) cannotWrite(path, file.reason());
}

// An A4 page of 210 x 297 mm at 96 dpi (3.78 pixels per mm) gives 794 x 1123 pixels.
QSize imageSize(const PreparedPage& page, double pxPerMm) {
    return {qRound(page.widthMm * pxPerMm), qRound(page.heightMm * pxPerMm)};
}

QImage renderImage(const PreparedReport& report, int p, double pxPerMm) {
    QImage image(imageSize(report.pages[size_t(p)], pxPerMm), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(pxPerMm * 1000));
    image.setDotsPerMeterY(qRound(pxPerMm * 1000));
    // A new QImage has undefined pixels, so the paper has to be painted before the text.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderPage(painter, report, p, pxPerMm);
    return image;
}

// For "sales.png", one page keeps that name and three pages give "sales_1.png" to "sales_3.png".
QString pngName(const QFileInfo& target, int pageCount, int p) {
    return pageCount == 1 ? target.fileName() : QStringLiteral("%1_%2.png").arg(target.completeBaseName()).arg(p + 1);
}

}  // namespace

bool exportPdf(const PreparedReport& report, const QString& path, int from, int to, const PageProgress& progress) {
    if (report.pages.empty()) cannotWrite(path, "the report has no pages");
    if (to < 0 || to >= int(report.pages.size())) to = int(report.pages.size()) - 1;
    from = std::clamp(from, 0, to);
    // Written beside the target and renamed over it only when whole.
    FileDevice file(path);
    if (!file.isOpen()) cannotWrite(path, file.reason());
    QPdfWriter writer(&file);
    writer.setResolution(kPdfResolution);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Report preview"));
    auto sizeOf = [&](int p) {
        const PreparedPage& page = report.pages[size_t(p)];
        return QPageSize(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    };
    writer.setPageSize(sizeOf(from));
    QPainter painter;
    if (!painter.begin(&writer)) cannotWrite(path, "the file cannot be created");
    const double pxPerMm = kPdfResolution / 25.4;
    const int total = to - from + 1;
    for (int p = from; p <= to; ++p) {
        if (p > from) {
            writer.setPageSize(sizeOf(p));
            writer.newPage();
        }
        renderPage(painter, report, p, pxPerMm);
        if (!goOn(progress, p - from + 1, total)) {
            painter.end();
            return false;  // the unnamed file goes with the device
        }
    }
    if (!painter.end()) cannotWrite(path, file.reason("the file cannot be written"));
    commit(file, path);
    return true;
}

bool exportPng(const PreparedReport& report, const QString& path, int dpi, const PageProgress& progress,
               QStringList* written) {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const double pxPerMm = dpi / 25.4;
    const int total = int(report.pages.size());
    // Each image is finished beside its target and all are put in place
    // together at the end; a cancel or failure drops them all.
    std::vector<std::unique_ptr<FileDevice>> files;
    for (int p = 0; p < total; ++p) {
        const QString file = folder.filePath(pngName(target, total, p));
        auto& device = *files.emplace_back(std::make_unique<FileDevice>(file));
        if (!device.isOpen()) cannotWrite(file, device.reason());
        if (!renderImage(report, p, pxPerMm).save(&device, "PNG") || !device.file().finish())
            cannotWrite(file, device.reason("the image cannot be saved"));
        if (!goOn(progress, p + 1, total)) return false;
    }
    QStringList placed;
    for (const auto& device : files) {
        const QString file = QFile::decodeName(device->file().path().c_str());
        commit(*device, file);
        placed << file;
    }
    if (written) *written = placed;
    return true;
}

bool exportCsv(const PreparedReport& report, const QString& path, const PageProgress& progress) {
    auto quote = [](QString s) {
        if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r')) return s;
        return '"' + s.replace('"', "\"\"") + '"';
    };
    FileDevice file(path);
    if (!file.isOpen()) cannotWrite(path, file.reason());
    const int total = int(report.pages.size());
    int row = -1;
    for (int p = 0; p < total; ++p) {
        QByteArray out;
        for (const DrawItem& item : report.pages[size_t(p)].items) {
            if (item.dataRow < 0) continue;
            if (item.dataRow != row) {
                if (row >= 0) out += "\r\n";
                row = item.dataRow;
            } else {
                out += ',';
            }
            out += quote(item.text).toUtf8();
        }
        if (file.write(out) < 0) cannotWrite(path, file.reason());
        if (!goOn(progress, p + 1, total)) return false;  // the unnamed file goes with the device
    }
    if (row >= 0 && file.write("\r\n") < 0) cannotWrite(path, file.reason());
    commit(file, path);
    return true;
}
