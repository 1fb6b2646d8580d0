/*
 * Paints one prepared page at a chosen scale and searches the text of all pages. renderPage builds
 * the fonts for the painter's device, fills the highlighted boxes, then draws each item through
 * drawItem. findText returns page and item positions, and the item positions of one page are what
 * renderPage takes as its highlight list.
 */
#include "PageRenderer.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <map>

namespace {

// Fonts and metrics of one render pass, built once per style.
struct StyleCache {
    // Both lists run parallel to report.styles, so an item's style number indexes all three.
    std::vector<QFont> fonts;
    std::vector<QFontMetricsF> metrics;

    StyleCache(const PreparedReport& report, const QPaintDevice* device, double pxPerMm) {
        // Point sizes are taken against the device's own DPI; rescale them so
        // that they come out right in painter units of pxPerMm.
        const double devicePxPerMm = device->logicalDpiY() / 25.4;
        for (const TextStyle& s : report.styles) {
            QFont f(s.font.family);
            // At 96 DPI the device has about 3.78 pixels per millimetre; drawn at 7.56 units per
            // millimetre, a 10 pt font is set to 20 pt.
            f.setPointSizeF(s.font.sizePt * pxPerMm / devicePxPerMm);
            f.setBold(s.font.bold);
            f.setHintingPreference(QFont::PreferNoHinting);
            fonts.push_back(f);
            // Measured for the same device the text is drawn on, so the fit test in drawItem
            // matches the output.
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
    // Intersecting keeps a clip the caller has set; restore() then brings it back for the next
    // item.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawText(box, flags | (style.wordWrap ? Qt::TextWordWrap : 0), item.text);
    painter.restore();
}

}  // namespace

void renderPage(QPainter& painter, const PreparedReport& report, int pageIndex, double pxPerMm,
                const std::vector<int>& highlight) {
    const PreparedPage& page = report.pages.at(size_t(pageIndex));
    const StyleCache cache(report, painter.device(), pxPerMm);
    // Filled before any text is drawn, so the colour lies behind the words. An index outside the
    // page throws.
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

std::vector<TextHit> findText(const PreparedReport& report, const QString& needle, Qt::CaseSensitivity cs) {
    std::vector<TextHit> hits;
    // Every string contains the empty one, so without this each item would be a hit.
    if (needle.isEmpty()) return hits;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage page = report.pages[p];  // decoded once
        // Hits come in page order, then item order; an item that contains the text several times
        // counts once.
        for (size_t i = 0; i < page.items.size(); ++i)
            if (page.items[i].text.contains(needle, cs)) hits.push_back({int(p), int(i)});
    }
    return hits;
}
