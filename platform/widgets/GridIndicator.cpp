/*
 * Paints a mark in the header section of one row, driven by two values: the current row and the
 * kind of mark. Changing either one only schedules a repaint of the rows concerned; paintSection
 * later draws from the values as they are by then.
 */
#include "GridIndicator.h"

#include <QPainter>
#include <QPolygon>

GridIndicator::GridIndicator(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    setSectionsClickable(true);  // pressing the indicator selects its row
    setHighlightSections(false);
}

void GridIndicator::setCurrentRow(int row) {
    if (row == current_) return;
    const int old = current_;
    current_ = row;
    // Both rows need painting, the old one to lose its mark and the new one to gain it.
    repaintRow(old);
    repaintRow(row);
}

void GridIndicator::setMark(Mark mark) {
    mark_ = mark;
    repaintRow(current_);
}

QSize GridIndicator::sizeHint() const {
    // Fixed, so no section's contents are measured even with many rows.
    return {Width, defaultSectionSize()};
}

void GridIndicator::repaintRow(int row) {
    // Row -1 stands for no current row; like a row past the end, it has nothing to repaint.
    if (row < 0 || row >= count()) return;
    const int y = sectionViewportPosition(row);
    viewport()->update(0, y, viewport()->width(), sectionSize(row));
}

void GridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != current_) return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::black);
    // In a section 12 wide and 17 high at (0, 0) the centre is (5, 8), so the triangle's corners
    // are (3, 4), (7, 8) and (3, 12).
    const QPoint c = rect.center();
    switch (mark_) {
    case Mark::Browse:
        painter->drawPolygon(
            QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)}));
        break;
    case Mark::Edit:
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        break;
    case Mark::Insert: painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*")); break;
    }
    painter->restore();
}
