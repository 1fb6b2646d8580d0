#include "PageView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>
#include <mutex>

#include "PageRenderer.h"
#include "ReportPreview.h"

namespace {
// Read-only text: screen readers read, review and search the page through it.
class PageAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PageAccessible(PageView* view) : QAccessibleWidget(view, QAccessible::Document) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return std::min(cursor_, characterCount()); }
    void setCursorPosition(int position) override { cursor_ = std::clamp(position, 0, characterCount()); }
    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
    QString text(int start, int end) const override { return all().mid(start, end - start); }
    int characterCount() const override { return int(all().size()); }
    QRect characterRect(int offset) const override {
        for (const PageText::Span& s : view()->pageText().spans)
            if (offset >= s.start && offset < s.start + s.length)
                return QRect(view()->mapToGlobal(view()->toWidget(s.boxMm).topLeft()),
                             view()->toWidget(s.boxMm).size());
        return {};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->mapFromGlobal(point);
        for (const PageText::Span& s : view()->pageText().spans)
            if (view()->toWidget(s.boxMm).contains(local)) return s.start;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    PageView* view() const { return static_cast<PageView*>(widget()); }
    const QString& all() const { return view()->pageText().text; }
    int cursor_ = 0;
};

QAccessibleInterface* pageAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("PageView") && object && object->isWidgetType())
        return new PageAccessible(static_cast<PageView*>(object));
    return nullptr;
}
}  // namespace

PageText readingOrder(const PreparedPage& page) {
    std::vector<size_t> order(page.items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto box = [&](size_t i) { return page.items[i].box; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return box(a).top() < box(b).top(); });
    PageText result;
    bool lineStarted = false;
    auto flushRow = [&](std::vector<size_t>& row) {
        std::stable_sort(row.begin(), row.end(), [&](size_t a, size_t b) { return box(a).left() < box(b).left(); });
        bool first = true;
        for (size_t i : row) {
            const QString& text = page.items[i].text;
            if (text.isEmpty()) continue;
            if (!first)
                result.text += QLatin1Char(' ');
            else if (lineStarted)
                result.text += QLatin1Char('\n');
            first = false;
            lineStarted = true;
            result.spans.push_back({int(result.text.size()), int(text.size()), box(i)});
            result.text += text;
        }
        row.clear();
    };
    // Items of one row may start a little apart: one whose top lies above
    // the middle of the row's first item joins that row.
    std::vector<size_t> row;
    double rowMiddle = 0;
    for (size_t i : order) {
        if (!row.empty() && box(i).top() >= rowMiddle) flushRow(row);
        if (row.empty()) rowMiddle = box(i).center().y();
        row.push_back(i);
    }
    flushRow(row);
    return result;
}

PageView::PageView(ReportPreview& preview, const PreparedReport& report) : preview_(preview), report_(report) {
    static std::once_flag factory;
    std::call_once(factory, [] { QAccessible::installFactory(pageAccessible); });
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

double PageView::pxPerMm() const { return preview_.zoom() * logicalDpiX() / 25.4; }

QSize PageView::pageSizePx() const {
    if (report_.pages.empty()) return {};
    const PreparedPage& p = report_.pages[size_t(preview_.currentPage())];
    return QSize(qRound(p.widthMm * pxPerMm()), qRound(p.heightMm * pxPerMm()));
}

void PageView::relayout() {
    if (QAccessible::isActive() && textValid_) {
        const QString old = text_.text;
        textValid_ = false;
        if (pageText().text != old) {
            QAccessibleTextUpdateEvent event(this, 0, old, text_.text);
            QAccessible::updateAccessibility(&event);
        }
    }
    textValid_ = false;
    setFixedSize(pageSizePx() + QSize(2 * kGap, 2 * kGap));
    update();
}

const PageText& PageView::pageText() const {
    if (!textValid_) {
        text_ = report_.pages.empty() ? PageText{} : readingOrder(report_.pages[size_t(preview_.currentPage())]);
        textValid_ = true;
    }
    return text_;
}

QRect PageView::toWidget(const QRectF& boxMm) const {
    const double k = pxPerMm();
    return QRectF(boxMm.left() * k, boxMm.top() * k, boxMm.width() * k, boxMm.height() * k)
        .toAlignedRect()
        .translated(kGap, kGap);
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (report_.pages.empty()) return;
    const QRect page(QPoint(kGap, kGap), pageSizePx());
    painter.fillRect(page.translated(3, 3), Qt::black);
    painter.fillRect(page, Qt::white);
    if (hasFocus()) {  // the keyboard user sees where the focus is
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(page.adjusted(-2, -2, 1, 1));
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(page.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), page.size()));
    renderPage(painter, report_, preview_.currentPage(), pxPerMm(), preview_.highlighted());
}

QVariant PageView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The scroll area brings this rectangle into view when the focus comes
    // or goes by Tab; the part on screen already is, so the page stays put.
    if (query == Qt::ImCursorRectangle) return QRect(visibleRegion().boundingRect().topLeft(), QSize(1, 1));
    return QWidget::inputMethodQuery(query);
}

void PageView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void PageView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
