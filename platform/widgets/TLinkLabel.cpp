#include "TLinkLabel.h"

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, &TLinkLabel::LinkClick);
}

void TLinkLabel::setCaption(const QString& html) {
    setText(html);
}
