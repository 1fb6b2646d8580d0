#include "GridModel.h"

#include <algorithm>

#include "ShownText.h"
#include "TADOTable.h"

void GridModel::setColumns(const std::vector<TColumn>& columns) {
    beginResetModel();
    columns_ = columns;
    resolveFields();
    endResetModel();
}

void GridModel::setTable(TADOTable* table) {
    table_ = table;
    reset();
}

void GridModel::reset() {
    beginResetModel();
    rows_ = tableRows();
    resolveFields();
    endResetModel();
}

void GridModel::rowChanged(int row) {
    // Without columns there is no last cell to name, so nothing is emitted.
    if (row >= 0 && row < rows_ && !columns_.empty()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void GridModel::allRowsChanged() {
    // Rows that arrive may join a filtered view; a failed read cuts the rows
    // shown by count back to those that arrived.
    const int rows = tableRows();
    // Growing from 100 rows to 250 inserts rows 100 to 249 at the end; shrinking from 250 to 100
    // removes that same range.
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
    if (rows_ > 0 && !columns_.empty()) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

void GridModel::rowInserted(int row) {
    // A row past the end is appended: with 5 rows, 9 becomes 5.
    row = std::clamp(row, 0, rows_);
    beginInsertRows({}, row, row);
    ++rows_;
    endInsertRows();
}

void GridModel::rowRemoved(int row) {
    // A row outside the cached count shows that the model is out of step with the table, so
    // everything is read anew.
    if (row < 0 || row >= rows_) return reset();
    beginRemoveRows({}, row, row);
    --rows_;
    endRemoveRows();
}

int GridModel::tableRows() const { return table_ && table_->Active() ? table_->RecordCount() : 0; }

void GridModel::resolveFields() {
    // Filled before the early return, so there is one entry per column even without an open table;
    // data() shows -1 as an empty cell.
    fieldIndexes_.assign(columns_.size(), -1);
    if (!table_ || !table_->Active()) return;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const QString& wanted = columns_[c].fieldName;
        for (int f = 0; f < table_->FieldCount(); ++f) {
            // Letter case does not matter, and the first matching field wins.
            if (wanted.compare(QString::fromStdString(table_->Fields(f).FieldName()), Qt::CaseInsensitive) == 0) {
                fieldIndexes_[c] = f;
                break;
            }
        }
    }
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
    const int field = fieldIndexes_[static_cast<std::size_t>(index.column())];
    if (field < 0) return {};
    return shownText(table_->CellText(index.row(), field));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // The indicator column shows no row numbers; assistive technology
        // names each row by its first two cells (a contact's first and last
        // name).
        if (role != Qt::AccessibleTextRole || section < 0 || section >= rowCount()) return {};
        QStringList cells;
        for (int column = 0; column < std::min(columnCount(), 2); ++column)
            cells << data(index(section, column), Qt::DisplayRole).toString();
        // Trimming drops the joining space when one of the cells is empty: "" and "Lee" give
        // "Lee".
        return cells.join(u' ').trimmed();
    }
    if (section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}
