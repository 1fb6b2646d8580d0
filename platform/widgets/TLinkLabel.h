#pragma once
// A label whose caption holds one <a href="target">text</a> anchor; a click on
// the anchor raises LinkClick with the target.
#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    void setCaption(const QString& html);  // e.g. <a href="https://…">Order Now</a>
signals:
    void LinkClick(const QString& target);
};
