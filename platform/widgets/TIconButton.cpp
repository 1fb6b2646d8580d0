/*
 * Builds the button's picture from separate style pieces, so that icon and caption can be placed
 * on their own. The stored margins feed iconRect; paintEvent draws the bevel, then the icon there,
 * then the caption in what is left to its right, and the focus frame last, on top.
 */
#include "TIconButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TIconButton::TIconButton(QWidget* parent) : TButton(parent) { setIconSize(QSize(16, 16)); }

TIconButton::TIconButton(const QString& text, QWidget* parent) : TButton(text, parent) { setIconSize(QSize(16, 16)); }

void TIconButton::setIconMargins(int left, int top) {
    left_ = left;
    top_ = top;
    update();
}

// The icon sits left in the area below the top margin, centred vertically
// there, as an image list aligned left inside button margins is placed.
QRect TIconButton::iconRect() const {
    if (icon().isNull()) return {};
    const QSize size = iconSize();
    // In a button 40 high with a top margin of 4, a 16-pixel icon gets y = 4 + (40 - 4 - 16) / 2 =
    // 14.
    const int y = top_ + (height() - top_ - size.height()) / 2;
    return QRect(QPoint(left_, y), size);
}

void TIconButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect iconArea = iconRect();
    QRect textArea = rect();
    if (iconArea.isValid()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        painter.drawPixmap(iconArea.topLeft(), icon().pixmap(iconSize(), devicePixelRatio(), mode));
        // QRect::right() is the last column inside the icon, hence the + 1. Without an icon the
        // caption is centred over the whole button.
        textArea.setLeft(iconArea.right() + 1);
    }
    painter.drawItemText(textArea, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                         QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
