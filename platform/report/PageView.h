#pragma once
// The preview's page area: paints the current page at the preview's zoom and
// gives screen readers the page's text, line by line in reading order.
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

#include "PreparedReport.h"

class ReportPreview;

// The lines a page holds, top to bottom: items whose boxes share a row are
// one line, left to right, separated by a space.
struct PageText {
    QString text;  // lines joined by '\n'
    struct Span {
        int start, length;
        QRectF boxMm;
    };
    std::vector<Span> spans;  // one per item, in reading order
};
PageText readingOrder(const PreparedPage& page);

class PageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 12;  // grey border around the page, screen pixels

    PageView(ReportPreview& preview, const PreparedReport& report);
    double pxPerMm() const;
    QSize pageSizePx() const;
    // Call when the page, the zoom or the pages themselves changed.
    void relayout();
    const PageText& pageText() const;
    // Where a rectangle of the page (mm) lies on the widget.
    QRect toWidget(const QRectF& boxMm) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    ReportPreview& preview_;
    const PreparedReport& report_;
    mutable PageText text_;
    mutable bool textValid_ = false;
};
