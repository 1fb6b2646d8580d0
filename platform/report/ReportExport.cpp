/*
 * Writes a prepared report as a PDF, as PNG images or as CSV text. The three exports share a
 * pattern: output goes to a temporary place, progress is asked after each page, and the result
 * replaces its target at the end. Returning false from the callback, even after the last page,
 * therefore leaves the targets untouched. PDF and PNG draw through renderPage() and differ in
 * scale, while CSV takes just the texts that data bands printed.
 */
#include "ReportExport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#include "DataError.h"
#include "PageRenderer.h"

namespace {

constexpr int kPdfResolution = 1200;

[[noreturn]] void cannotWrite(const QString& path, const QString& why) {
    throw EDatabaseError(QStringLiteral("Cannot write \"%1\": %2").arg(path, why).toStdString());
}

// Without a callback the export runs to its end.
bool goOn(const PageProgress& progress, int done, int total) { return !progress || progress(done, total); }

// Puts a finished file in place: too late to cancel.
void commit(QSaveFile& file, const QString& path) {
    if (!file.commit()) cannotWrite(path, file.errorString());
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

// Moves the finished images from the work folder over their targets;
// rename() replaces a file of that name in one step.
QStringList moveIntoPlace(const QDir& work, const QDir& target, const QStringList& names) {
    QStringList placed;
    for (const QString& name : names) {
        std::error_code ec;
        // The error_code form does not throw, so a failure can be reported with the target's name.
        std::filesystem::rename(work.filePath(name).toStdString(), target.filePath(name).toStdString(), ec);
        if (ec) cannotWrite(target.filePath(name), QString::fromStdString(ec.message()));
        placed << target.filePath(name);
    }
    return placed;
}

}  // namespace

// Pages count from 0 and `to` is included. With 5 pages, from 3 and to -1 exports pages 3 and 4;
// from 9 and to 2 exports page 2.
bool exportPdf(const PreparedReport& report, const QString& path, int from, int to, const PageProgress& progress) {
    if (report.pages.empty()) cannotWrite(path, "the report has no pages");
    if (to < 0 || to >= int(report.pages.size())) to = int(report.pages.size()) - 1;
    // Needs `to` settled first, and at least one page, or the upper bound would be below the lower
    // one.
    from = std::clamp(from, 0, to);
    // Written beside the target and renamed over it only when whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) cannotWrite(path, file.errorString());
    QPdfWriter writer(&file);
    writer.setResolution(kPdfResolution);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Report preview"));
    auto sizeOf = [&](int p) {
        const PreparedPage& page = report.pages[size_t(p)];
        return QPageSize(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    };
    // A page takes the size set before it starts: the first one here, ahead of begin(), later ones
    // ahead of newPage().
    writer.setPageSize(sizeOf(from));
    QPainter painter;
    if (!painter.begin(&writer)) cannotWrite(path, "the file cannot be created");
    // 1200 / 25.4 is about 47.24 units per mm, so 210 mm spans about 9921 units.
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
            file.cancelWriting();
            return false;
        }
    }
    // Ending the painter finishes the PDF, so it has to come before the commit.
    if (!painter.end()) cannotWrite(path, file.errorString());
    commit(file, path);
    return true;
}

bool exportPng(const PreparedReport& report, const QString& path, int dpi, const PageProgress& progress,
               QStringList* written) {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    // A hidden work folder beside the target (same file system, so the
    // finished images move into place by renaming); removed with whatever
    // it holds when the export is cancelled or fails.
    QTemporaryDir work(folder.filePath(QStringLiteral(".%1-XXXXXX").arg(target.completeBaseName())));
    if (!work.isValid()) cannotWrite(path, work.errorString());
    const QDir workDir(work.path());
    const double pxPerMm = dpi / 25.4;
    const int total = int(report.pages.size());
    QStringList names;
    for (int p = 0; p < total; ++p) {
        const QString name = pngName(target, total, p);
        const QImage image = renderImage(report, p, pxPerMm);
        if (!image.save(workDir.filePath(name), "PNG"))
            cannotWrite(folder.filePath(name), "the image cannot be saved; the disk may be full");
        // Names are gathered in page order, and the caller's list gets the paths in that order.
        names << name;
        if (!goOn(progress, p + 1, total)) return false;
    }
    // Reached once the last image is saved and the callback has agreed, so cancelling leaves the
    // target folder's images alone.
    const QStringList placed = moveIntoPlace(workDir, folder, names);
    if (written) *written = placed;
    return true;
}

bool exportCsv(const PreparedReport& report, const QString& path, const PageProgress& progress) {
    // Takes a copy because replace() changes the string. The text 5" pipe becomes "5"" pipe"; text
    // without commas, quotes or line breaks goes out as it is.
    auto quote = [](QString s) {
        if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r')) return s;
        return '"' + s.replace('"', "\"\"") + '"';
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) cannotWrite(path, file.errorString());
    const int total = int(report.pages.size());
    // Kept across pages, so the line break between the last row of one page and the first of the
    // next is still written.
    int row = -1;
    for (int p = 0; p < total; ++p) {
        QByteArray out;
        for (const DrawItem& item : report.pages[size_t(p)].items) {
            if (item.dataRow < 0) continue;
            if (item.dataRow != row) {
                // The break is written before a new row, not after the old one: A and B in row 0
                // and C in row 1 give A,B, a break, then C.
                if (row >= 0) out += "\r\n";
                row = item.dataRow;
            } else {
                out += ',';
            }
            out += quote(item.text).toUtf8();
        }
        if (file.write(out) < 0) cannotWrite(path, file.errorString());
        if (!goOn(progress, p + 1, total)) return false;  // QSaveFile drops what it wrote
    }
    // Ends the last row. With no data rows the file stays empty.
    if (row >= 0 && file.write("\r\n") < 0) cannotWrite(path, file.errorString());
    commit(file, path);
    return true;
}
