#pragma once
// Read-only data grid bound to a data source: title row, indicator column
// with the current-row triangle, whole-row selection, resizable and movable
// columns. The grid's row and the table's current row move together.
#include <QTableView>
#include <QString>
#include <vector>

class TDataSource;

struct TColumn {
    QString fieldName;
    QString title;
    int width = 64;
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void setDataSource(TDataSource* source);
    TDataSource* DataSource() const;
    void setColumns(const std::vector<TColumn>& columns);
    void setTitleFont(const QFont& font);

    // Rows scroll into view vertically only; the horizontal position is the
    // user's (whole rows are selected, no cell is ever "current").
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Typed characters select nothing: the grid ignores them.
    void keyboardSearch(const QString& search) override;

protected:
    bool focusNextPrevChild(bool next) override;    // Tab steps rows; Ctrl+Tab leaves
    void keyPressEvent(QKeyEvent* event) override;  // Left/Right scroll sideways
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;  // moves the current row
    // The current row is always the one selected row: Ctrl never deselects it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    // The rows scroll by whole rows: the top row is never cut.
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    // Grid lines a whole number of device pixels wide at any scale.
    void paintEvent(QPaintEvent* event) override;

private:
    struct Private;
    Private* d_;
};
