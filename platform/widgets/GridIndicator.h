#pragma once
// The grid's indicator column: a narrow vertical header that marks the
// current row with a small black triangle (an I-beam while editing, an
// asterisk while inserting) and shows no row numbers.
#include <QHeaderView>

class GridIndicator final : public QHeaderView {
public:
    enum class Mark { Browse, Edit, Insert };

    explicit GridIndicator(QWidget* parent = nullptr);
    void setCurrentRow(int row);
    int currentRow() const { return current_; }
    void setMark(Mark mark);
    QSize sizeHint() const override;

    static constexpr int Width = 12;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void repaintRow(int row);
    int current_ = -1;
    Mark mark_ = Mark::Browse;
};
