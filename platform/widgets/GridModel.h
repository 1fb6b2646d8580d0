#pragma once
// The grid's view of a table: one row per visible row, one column per grid
// column, cells read straight from the table's snapshot.
#include <QAbstractTableModel>
#include <vector>

#include "TDBGrid.h"

class TADOTable;

class GridModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(const std::vector<TColumn>& columns);
    const std::vector<TColumn>& columns() const { return columns_; }
    void setTable(TADOTable* table);
    TADOTable* table() const { return table_; }

    // Table events, applied to the model.
    void reset();
    void rowChanged(int row);
    // Every row may show other values, and rows may have joined or left
    // at the end (a background read brought rows, or failed).
    void allRowsChanged();
    void rowInserted(int row);
    void rowRemoved(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void resolveFields();
    int tableRows() const;

    TADOTable* table_ = nullptr;
    std::vector<TColumn> columns_;
    std::vector<int> fieldIndexes_;  // per column; -1 when the field is missing
    int rows_ = 0;
};
