#include "PageRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <map>

#include "DataError.h"

namespace {

constexpr int kPdfResolution = 1200;

[[noreturn]] void cannotWrite(const QString& path, const QString& why) {
    throw EDatabaseError(QStringLiteral("Cannot write \"%1\": %2").arg(path, why).toStdString());
}

// Fonts and metrics of one render pass, built once per style.
struct StyleCache {
    std::vector<QFont> fonts;
    std::vector<QFontMetricsF> metrics;

    StyleCache(const PreparedReport& report, const QPaintDevice* device, double pxPerMm) {
        // Point sizes are taken against the device's own DPI; rescale them so
        // that they come out right in painter units of pxPerMm.
        const double devicePxPerMm = device->logicalDpiY() / 25.4;
        for (const TextStyle& s : report.styles) {
            QFont f(s.font.family);
            f.setPointSizeF(s.font.sizePt * pxPerMm / devicePxPerMm);
            f.setBold(s.font.bold);
            f.setHintingPreference(QFont::PreferNoHinting);
            fonts.push_back(f);
            metrics.emplace_back(f, device);
        }
    }
};

void drawItem(QPainter& painter, const DrawItem& item, const TextStyle& style, const QFont& font,
              const QFontMetricsF& fm, double pxPerMm) {
    if (item.text.isEmpty()) return;
    const QRectF box(item.box.left() * pxPerMm, item.box.top() * pxPerMm, item.box.width() * pxPerMm,
                     item.box.height() * pxPerMm);
    painter.setFont(font);
    const int flags = int(style.hAlign) | Qt::AlignTop;
    // A single line that fits needs neither wrapping nor clipping: the common
    // case, and much cheaper to draw.
    if (!item.text.contains('\n') && fm.horizontalAdvance(item.text) <= box.width() && fm.height() <= box.height()) {
        painter.drawText(box, flags, item.text);
        return;
    }
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawText(box, flags | (style.wordWrap ? Qt::TextWordWrap : 0), item.text);
    painter.restore();
}

}  // namespace

void renderPage(QPainter& painter, const PreparedReport& report, int pageIndex, double pxPerMm,
                const std::vector<int>& highlight) {
    const PreparedPage& page = report.pages.at(size_t(pageIndex));
    const StyleCache cache(report, painter.device(), pxPerMm);
    for (int i : highlight) {
        const QRectF& b = page.items.at(size_t(i)).box;
        painter.fillRect(QRectF(b.left() * pxPerMm, b.top() * pxPerMm, b.width() * pxPerMm, b.height() * pxPerMm),
                         QColor(255, 230, 0));
    }
    painter.setPen(Qt::black);
    for (const DrawItem& item : page.items) {
        const auto s = size_t(item.style);
        drawItem(painter, item, report.styles.at(s), cache.fonts[s], cache.metrics[s], pxPerMm);
    }
}

void exportPdf(const PreparedReport& report, const QString& path, int from, int to) {
    if (report.pages.empty()) cannotWrite(path, "the report has no pages");
    if (to < 0 || to >= int(report.pages.size())) to = int(report.pages.size()) - 1;
    from = std::clamp(from, 0, to);
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Report preview"));
    auto sizeOf = [&](int p) {
        const PreparedPage page = report.pages[size_t(p)];
        return QPageSize(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    };
    writer.setPageSize(sizeOf(from));
    QPainter painter;
    if (!painter.begin(&writer)) cannotWrite(path, "the file cannot be created");
    const double pxPerMm = kPdfResolution / 25.4;
    for (int p = from; p <= to; ++p) {
        if (p > from) {
            writer.setPageSize(sizeOf(p));
            writer.newPage();
        }
        renderPage(painter, report, p, pxPerMm);
    }
    if (!painter.end()) cannotWrite(path, "writing failed");
}

QStringList exportPng(const PreparedReport& report, const QString& path, int dpi) {
    QStringList files;
    const QFileInfo info(path);
    const double pxPerMm = dpi / 25.4;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        QImage image(qRound(page.widthMm * pxPerMm), qRound(page.heightMm * pxPerMm), QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(pxPerMm * 1000));
        image.setDotsPerMeterY(qRound(pxPerMm * 1000));
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            renderPage(painter, report, int(p), pxPerMm);
        }
        const QString file = report.pages.size() == 1
                                 ? path
                                 : info.dir().filePath(QStringLiteral("%1_%2.png").arg(info.completeBaseName()).arg(p + 1));
        if (!image.save(file, "PNG")) cannotWrite(file, "the image cannot be saved");
        files << file;
    }
    return files;
}

void exportCsv(const PreparedReport& report, const QString& path) {
    auto quote = [](QString s) {
        if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r')) return s;
        return '"' + s.replace('"', "\"\"") + '"';
    };
    QByteArray out;
    int row = -1;
    for (const PreparedPage& page : report.pages)
        for (const DrawItem& item : page.items) {
            if (item.dataRow < 0) continue;
            if (item.dataRow != row) {
                if (row >= 0) out += "\r\n";
                row = item.dataRow;
            } else {
                out += ',';
            }
            out += quote(item.text).toUtf8();
        }
    if (row >= 0) out += "\r\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) < 0 || !file.commit()) cannotWrite(path, file.errorString());
}

std::vector<TextHit> findText(const PreparedReport& report, const QString& needle, Qt::CaseSensitivity cs) {
    std::vector<TextHit> hits;
    if (needle.isEmpty()) return hits;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage page = report.pages[p];  // decoded once
        for (size_t i = 0; i < page.items.size(); ++i)
            if (page.items[i].text.contains(needle, cs)) hits.push_back({int(p), int(i)});
    }
    return hits;
}
