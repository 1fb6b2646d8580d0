#include "TStatusBar.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace {
// Panel frames are a sunken 1-pixel bevel; owners draw inside it, below the
// bar's top border.
constexpr int kTopBorder = 2;
}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void TStatusBar::setPanelWidths(const std::vector<int>& widths) {
    widths_ = widths;
    update();
}

int TStatusBar::panelCount() const { return static_cast<int>(widths_.size()); }

QRect TStatusBar::panelRect(int index) const {
    if (index < 0 || index >= panelCount()) return {};
    int left = 0;
    for (int i = 0; i < index; ++i) left += widths_[static_cast<std::size_t>(i)];
    const int width = widths_[static_cast<std::size_t>(index)];
    return QRect(left + 1, kTopBorder, width - 2, height() - kTopBorder);
}

void TStatusBar::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        int left = 0;
        for (int width : widths_) {
            qDrawShadePanel(&painter, left, 0, width, height(), palette(), true, 1);
            left += width;
        }
    }
    // The painter is closed first: owners may move or repaint children here.
    for (int i = 0; i < panelCount(); ++i) emit DrawPanel(i, panelRect(i));
}
