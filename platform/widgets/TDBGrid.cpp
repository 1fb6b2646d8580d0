#include "TDBGrid.h"

#include "GridIndicator.h"
#include "GridModel.h"
#include "Messages.h"
#include "TADOTable.h"
#include "TDataSource.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRowHeight = 17;
constexpr int kTitleHeight = 18;

// Whole rows are selected, so the per-cell focus frame would only confuse.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

GridIndicator::Mark markFor(TDataSetState state) {
    switch (state) {
    case TDataSetState::Edit: return GridIndicator::Mark::Edit;
    case TDataSetState::Insert: return GridIndicator::Mark::Insert;
    default: return GridIndicator::Mark::Browse;
    }
}

}  // namespace

struct TDBGrid::Private {
    explicit Private(TDBGrid* owner) : q(owner) {}

    TDBGrid* q;
    GridModel* model = nullptr;
    GridIndicator* indicator = nullptr;
    TDataSource* boundSource = nullptr;
    Subscription subscription;
    bool syncing = false;
    int wheelAngle = 0;
    std::int32_t topPlace = -1;

    // Null once the source is gone.
    TDataSource* source() const { return subscription.live() ? boundSource : nullptr; }
    TADOTable* table() const { return source() ? source()->DataSet() : nullptr; }

    int tableCurrent() const {
        TADOTable* t = model->table();
        if (!t || !t->Active() || model->rowCount() == 0) return -1;
        return std::min(t->CurrentIndex(), model->rowCount() - 1);
    }

    void onEvent(DataEvent event, int row) {
        // Removing or inserting rows moves the view's current index on its
        // own; that is no move of the user's to pass on to the table.
        syncing = true;
        switch (event) {
        case DataEvent::Reset: model->setTable(table()); break;
        case DataEvent::RowChanged: model->rowChanged(row); break;
        case DataEvent::RowInserted: keepTopContact(row, 1, [&] { model->rowInserted(row); }); break;
        case DataEvent::RowRemoved: keepTopContact(row, -1, [&] { model->rowRemoved(row); }); break;
        case DataEvent::CurrentMoved: break;
        case DataEvent::StateChanged: break;
        case DataEvent::RowsArrived: keepTopPlace([&] { model->allRowsChanged(); }); break;
        }
        syncing = false;
        if (TADOTable* t = model->table(); t && t->Active()) indicator->setMark(markFor(t->State()));
        syncCurrent();
        rememberTop();
    }

    // A row that comes or goes above the top one moves the rows by one: the
    // scroll position follows, so the contacts shown stay where they are
    // instead of sliding under the user.
    template <typename Change>
    void keepTopContact(int row, int delta, Change change) {
        QScrollBar* bar = q->verticalScrollBar();
        const int top = bar->value();  // rows scroll whole: the value is the top row
        change();
        if (row > top || (row == top && delta < 0)) return;
        q->updateGeometries();
        bar->setValue(top + delta);
    }

    // The top row's place in table order, kept as the rows scroll and
    // change: told of many changes at once, the grid finds the top contact
    // again by it, or the next one when that went.
    void rememberTop() {
        TADOTable* t = model->table();
        topPlace = t && t->Active() ? t->PlaceOf(q->verticalScrollBar()->value()) : -1;
    }
    template <typename Change>
    void keepTopPlace(Change change) {
        const std::int32_t place = topPlace;
        change();
        TADOTable* t = model->table();
        if (place < 0 || !t || !t->Active()) return;
        q->updateGeometries();
        q->verticalScrollBar()->setValue(t->IndexAtPlace(place));
    }

    void resetModel() {
        syncing = true;
        model->setTable(table());
        syncing = false;
    }

    // Puts selection, triangle and scroll position on the table's current row.
    void syncCurrent() {
        const int row = tableCurrent();
        indicator->setCurrentRow(row);
        syncing = true;
        if (row < 0) {
            q->selectionModel()->clear();
        } else {
            const QModelIndex was = q->currentIndex();
            const QModelIndex now = model->index(row, was.isValid() ? was.column() : 0);
            if (was != now || !q->selectionModel()->isRowSelected(row, {}))
                q->selectionModel()->setCurrentIndex(now,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            q->scrollTo(now);
        }
        syncing = false;
    }

    // A move made in the grid goes to the table, which tells the grid back.
    void moveTableTo(int row) {
        TADOTable* t = model->table();
        if (!t || row < 0 || row >= model->rowCount()) return;
        Guard([&] { t->MoveTo(row); });
        syncCurrent();
    }

    void moveBy(int delta) {
        const int row = tableCurrent();
        if (row < 0) return;
        const int target = std::clamp(row + delta, 0, model->rowCount() - 1);
        if (target != row) moveTableTo(target);
    }

    // After the scroll bar moved the rows, the current row follows into view.
    void keepCurrentInView() {
        const int row = tableCurrent();
        if (row < 0) return;
        const int top = q->rowAt(0);
        int bottom = q->rowAt(q->viewport()->height() - 1);
        if (bottom < 0)
            bottom = model->rowCount() - 1;
        else if (q->rowViewportPosition(bottom) + q->rowHeight(bottom) > q->viewport()->height() && bottom > top)
            --bottom;
        if (top >= 0 && row < top)
            moveTableTo(top);
        else if (row > bottom)
            moveTableTo(bottom);
    }

    // Qt's row-wise scrolling lines the last row up with the bottom edge when
    // the scroll bar is at its end, which cuts the top row; put the row the
    // scroll bar names at the top instead, as every other position does.
    void alignTopRow() {
        if (model->rowCount() == 0) return;
        const int top = std::clamp(q->verticalScrollBar()->value(), 0, model->rowCount() - 1);
        const int wanted = indicator->sectionPosition(top);
        if (indicator->offset() == wanted) return;
        indicator->setOffset(wanted);
        q->viewport()->update();
    }

    // Without focus the row is not highlighted; the triangle still shows it.
    void applyFocusLook(bool focused) {
        QPalette p = q->palette();
        const QPalette normal = QApplication::palette(q);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Highlight,
                       focused ? normal.color(group, QPalette::Highlight) : normal.color(group, QPalette::Base));
            p.setColor(group, QPalette::HighlightedText,
                       focused ? normal.color(group, QPalette::HighlightedText) : normal.color(group, QPalette::Text));
        }
        q->setPalette(p);
    }
};

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), d_(new Private{this}) {
    d_->model = new GridModel(this);
    d_->indicator = new GridIndicator(this);
    setVerticalHeader(d_->indicator);
    setModel(d_->model);
    setItemDelegate(new RowDelegate(this));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    // The cells keep the room of Qt's grid, but the lines are drawn here:
    // Qt's one-pixel pen is 1.5 device pixels at scale 1.5 and lands as 1 or
    // 2 of them by position.
    setShowGrid(true);
    setGridStyle(Qt::NoPen);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Uniform fixed rows: the header never measures rows one by one.
    d_->indicator->setMinimumSectionSize(1);
    d_->indicator->setDefaultSectionSize(kRowHeight);
    d_->indicator->setSectionResizeMode(QHeaderView::Fixed);
    d_->indicator->setFixedWidth(GridIndicator::Width);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setMinimumSectionSize(4);
    titles->setFixedHeight(kTitleHeight);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (!d_->syncing && current.isValid()) d_->moveTableTo(current.row());
    });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { QTimer::singleShot(0, this, [this] { d_->keepCurrentInView(); }); });
    d_->applyFocusLook(false);
}

TDBGrid::~TDBGrid() {
    // The source stops calling the grid before any of it goes.
    d_->subscription.reset();
    delete d_;
}

void TDBGrid::setDataSource(TDataSource* source) {
    d_->boundSource = source;
    d_->subscription =
        source ? source->subscribe([this](DataEvent event, int row) { d_->onEvent(event, row); }) : Subscription();
    d_->resetModel();
    d_->syncCurrent();
    d_->rememberTop();
}

TDataSource* TDBGrid::DataSource() const { return d_->source(); }

void TDBGrid::setColumns(const std::vector<TColumn>& columns) {
    d_->model->setColumns(columns);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
        horizontalHeader()->resizeSection(c, columns[static_cast<std::size_t>(c)].width);
    d_->syncCurrent();
}

void TDBGrid::setTitleFont(const QFont& font) { horizontalHeader()->setFont(font); }

bool TDBGrid::focusNextPrevChild(bool next) {
    d_->moveBy(next ? 1 : -1);
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    const auto chords = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (tab && !chords) {
        d_->moveBy(back ? -1 : 1);
        event->accept();
        return;
    }
    // Tab is the grid's own, so Ctrl+Tab leaves it, as in every widget that
    // takes Tab for itself: otherwise the keyboard could never get out.
    // F6 and Shift+F6, which move between a window's parts in many
    // programs, leave it the same way.
    const bool f6 = event->key() == Qt::Key_F6 && !(event->modifiers() & ~Qt::ShiftModifier);
    if ((tab && chords == Qt::ControlModifier) || f6) {
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    const bool bare = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (bare && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Left ? QAbstractSlider::SliderSingleStepSub
                                                                          : QAbstractSlider::SliderSingleStepAdd);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
}

void TDBGrid::keyboardSearch(const QString&) {}

void TDBGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    d_->alignTopRow();
    d_->rememberTop();
}

void TDBGrid::updateGeometries() {
    QTableView::updateGeometries();
    d_->alignTopRow();
    // A resize keeps the current row in view, as any other change does.
    if (const int row = d_->tableCurrent(); row >= 0) {
        const QRect cell = visualRect(d_->model->index(row, 0));
        if (cell.top() < 0 || cell.bottom() >= viewport()->height()) scrollTo(d_->model->index(row, 0));
    }
}

void TDBGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const QHeaderView* columns = horizontalHeader();
    const QHeaderView* rows = verticalHeader();
    if (columns->count() == 0 || rows->count() == 0) return;
    // The lines end where the last column and row end, as Qt's do.
    const int right = std::min(columns->length() - columns->offset(), viewport()->width());
    const int bottom = std::min(rows->length() - rows->offset(), viewport()->height());

    QPainter painter(viewport());
    // One logical pixel of a line covers [p * ratio, (p + 1) * ratio) device
    // pixels; the line takes the whole device pixels from the first of them.
    const qreal ratio = painter.deviceTransform().m11() > 0 ? painter.deviceTransform().m11() : 1.0;
    const int width = std::max(1, static_cast<int>(ratio + 1e-6));
    auto device = [ratio](int p) { return static_cast<int>(std::ceil(p * ratio - 1e-6)); };
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor color =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    for (int visual = std::max(rows->visualIndexAt(0), 0); visual < rows->count(); ++visual) {
        const int row = rows->logicalIndex(visual);
        if (rows->isSectionHidden(row)) continue;
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        if (y >= viewport()->height()) break;
        painter.fillRect(QRect(0, device(y), device(right), width), color);
    }
    for (int visual = std::max(columns->visualIndexAt(0), 0); visual < columns->count(); ++visual) {
        const int column = columns->logicalIndex(visual);
        if (columns->isSectionHidden(column)) continue;
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        if (x >= viewport()->width()) break;
        painter.fillRect(QRect(device(x), 0, width, device(bottom)), color);
    }
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        QTableView::wheelEvent(event);
        return;
    }
    // One row per notch; high-resolution wheels add up to notches.
    d_->wheelAngle += dy;
    const int notches = d_->wheelAngle / 120;
    d_->wheelAngle -= notches * 120;
    if (notches != 0) d_->moveBy(-notches);
    event->accept();
}

QItemSelectionModel::SelectionFlags TDBGrid::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    if (!index.isValid()) return QTableView::selectionCommand(index, event);
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
    d_->applyFocusLook(true);
    QTableView::focusInEvent(event);
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    d_->applyFocusLook(false);
    QTableView::focusOutEvent(event);
}
