#include "TLinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The first anchor's target in a rich-text caption, entities resolved.
QString anchorTarget(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QString href = it.fragment().charFormat().anchorHref(); !href.isEmpty()) return href;
    return {};
}

QString plainText(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// What assistive technology sees: a link named by its text, whose press
// action follows it, as Enter does.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(TLinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return plainText(label()->text());
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) return label()->target();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            label()->follow();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TLinkLabel* label() const { return static_cast<TLinkLabel*>(widget()); }
};

// Asked for each class of an object's hierarchy, most derived first.
QAccessibleInterface* linkRole(const QString& className, QObject* object) {
    if (className != QLatin1String(TLinkLabel::staticMetaObject.className())) return nullptr;
    auto* label = qobject_cast<TLinkLabel*>(object);
    return label ? new LinkAccessible(label) : nullptr;
}

}  // namespace

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    static const bool roleInstalled = (QAccessible::installFactory(linkRole), true);
    Q_UNUSED(roleInstalled);
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    // Mouse only: with keyboard access the label walks its anchors on Tab
    // itself, which costs an extra, invisible Tab stop and traps Shift+Tab.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, &TLinkLabel::LinkClick);
}

void TLinkLabel::setCaption(const QString& html) {
    setText(html);
    target_ = anchorTarget(html);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    const bool bare = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const int key = event->key();
    if (bare && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        if (!event->isAutoRepeat()) follow();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TLinkLabel::follow() {
    if (!target_.isEmpty()) emit LinkClick(target_);
}

// Where the caption's text lies, one pixel larger on each side.
QRect TLinkLabel::textRect() const {
    const QRect contents = contentsRect();
    const QSize size = fontMetrics().size(Qt::TextSingleLine, plainText(text()));
    const QRect aligned = QStyle::alignedRect(layoutDirection(), alignment(), size, contents);
    return aligned.adjusted(-1, -1, 1, 1).intersected(rect());
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Drawn here rather than by the style: some styles draw focus frames only
    // after a key press, and a link shows nothing else when it has the focus.
    QPainter painter(this);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(textRect().adjusted(0, 0, -1, -1));
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}
