/*
 * Paints a two-pixel border by hand: the frame shape is switched off, so the border seen is the
 * one paintEvent draws as two nested bevels.
 */
#include "BevelPanel.h"

#include <QPainter>

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

static void drawBevel(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

void BevelPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect outer = rect();
    drawBevel(painter, outer, palette().color(QPalette::Dark), palette().color(QPalette::Light));
    // One pixel in on each side, with the colours swapped: for a 100 x 50 panel the outer bevel
    // spans (0,0) to (99,49), this one (1,1) to (98,48).
    drawBevel(painter, outer.adjusted(1, 1, -1, -1), palette().color(QPalette::Light), palette().color(QPalette::Dark));
}
