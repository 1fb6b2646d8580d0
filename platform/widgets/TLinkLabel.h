#pragma once
// A label whose caption holds one <a href="target">text</a> anchor; a click on
// the anchor, or Enter or Space while the label has the focus, raises
// LinkClick with the target. The label is one Tab stop and shows the focus
// with a dotted frame around its text. Assistive technology sees a link.
#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    void setCaption(const QString& html);  // e.g. <a href="https://…">Order Now</a>
    QString target() const { return target_; }
    // Raises LinkClick, as a click on the anchor does.
    void follow();

signals:
    void LinkClick(const QString& target);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect textRect() const;
    QString target_;
};
