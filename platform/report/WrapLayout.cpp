#include "WrapLayout.h"

#include <QWidget>
#include <algorithm>

WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const {
    // One row: the width at which nothing wraps.
    int width = 0, height = 0;
    for (const QLayoutItem* item : items_) {
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    int top = area.top();
    int first = 0;  // the row's first item
    while (first < items_.size()) {
        // Fill the row with what fits; a row always takes at least one item.
        int last = first, width = 0, height = 0;
        for (; last < items_.size(); ++last) {
            const QSize hint = items_[last]->sizeHint();
            const int needed = width + (last > first ? gap : 0) + hint.width();
            if (last > first && needed > area.width()) break;
            width = needed;
            height = std::max(height, hint.height());
        }
        int left = area.left();
        for (int i = first; place && i < last; ++i) {
            const QSize hint = items_[i]->sizeHint();
            const QSize size(std::min(hint.width(), area.width()), hint.height());
            items_[i]->setGeometry(QRect(QPoint(left, top + (height - hint.height()) / 2), size));
            left += hint.width() + gap;
        }
        top += height + gap;
        first = last;
    }
    const int used = top - area.top() - (items_.isEmpty() ? 0 : gap);
    return used + contentsMargins().top() + contentsMargins().bottom();
}
