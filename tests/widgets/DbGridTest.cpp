#include "GridIndicator.h"
#include "RecordingSink.h"
#include "TADOConnection.h"
#include "TADOTable.h"
#include "TDBGrid.h"
#include "TDBText.h"
#include "ShownText.h"
#include "TDataSource.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace {

// A contact table in a real SQLite file, row i holding "First i", "Last i"...
void createDatabase(const QString& path, int rows) {
    sqlite3* db = nullptr;
    // A failed QCOMPARE returns from this function only, and the calling test goes on until a
    // check of its own fails.
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // The BEGIN puts all inserts into one transaction; a commit for each row would make the table
    // of 200000 rows very slow to build.
    sqlite3_exec(db,
                 "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, "
                 "lastname TEXT, address TEXT, phone TEXT); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Table1(firstname, lastname, address, phone) VALUES(?,?,?,?)", -1, &insert,
                       nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        // Row 1 differs on purpose: its markup and non-ASCII letter show whether text is displayed
        // as it stands, and its "Z" is the only first name not starting with "F".
        const std::string values[] = {i == 1 ? "Zoë <b>bold</b>" : "First " + n, "Last " + n, "Street " + n,
                                      "Phone " + n};
        // SQLITE_TRANSIENT makes SQLite copy each text, because values is gone at the end of the
        // iteration while the statement keeps its bindings.
        for (int c = 0; c < 4; ++c) sqlite3_bind_text(insert, c + 1, values[c].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Contacts {
    explicit Contacts(int rows) {
        const QString path = dir.filePath(QStringLiteral("Database1.mdb"));
        createDatabase(path, rows);
        connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + path.toStdString() + "\"");
        table.setConnection(&connection);
        table.setTableName("Table1");
        source.setDataSet(&table);
        connection.Open();
        // Filtering is switched on before any filter text is set, so a later setFilter call takes
        // effect at once.
        table.setFiltered(true);
        table.Open();
    }
    // Members are destroyed in reverse order: the source and table go before the connection, and
    // the folder with the database file is removed last.
    QTemporaryDir dir;
    TADOConnection connection;
    TADOTable table;
    TDataSource source;
};

// ID has no column here, so lastname is column 1 in the grid but field 2 in the table. Together
// the columns are 800 px wide, more than the 793 px grid, which forces a sideways scroll bar.
const std::vector<TColumn> kColumns = {
    {QStringLiteral("firstname"), QStringLiteral("First name"), 200},
    {QStringLiteral("lastname"), QStringLiteral("Last name"), 200},
    {QStringLiteral("address"), QStringLiteral("Address"), 200},
    {QStringLiteral("phone"), QStringLiteral("Phone"), 200},
};

// A window with an edit box before the grid, as the contact book has.
struct GridWindow {
    explicit GridWindow(TDataSource& source) {
        // The window owns both children, so they are never deleted here. Creating the edit box
        // first also puts it before the grid in the tab order.
        edit = new QLineEdit(&window);
        edit->setGeometry(307, 10, 133, 21);
        grid = new TDBGrid(&window);
        grid->setGeometry(17, 48, 793, 265);
        grid->setColumns(kColumns);
        grid->setDataSource(&source);
        window.resize(827, 368);
        window.show();
        // Widgets only get keyboard focus in the active window, and the focus tests depend on
        // that.
        QApplication::setActiveWindow(&window);
    }
    QWidget window;
    QLineEdit* edit;
    TDBGrid* grid;
};

// Gives -1 when the grid has no current row, the same value the indicator reports for none.
int gridRow(const TDBGrid& grid) { return grid.currentIndex().isValid() ? grid.currentIndex().row() : -1; }

// The cast is unchecked and holds only as long as the grid's vertical header is a GridIndicator.
int indicatorRow(const TDBGrid& grid) { return static_cast<GridIndicator*>(grid.verticalHeader())->currentRow(); }

// The row at the top of the viewport starts at its top edge.
bool topRowWhole(const TDBGrid& grid) {
    // rowAt gives -1 when no row lies at the top. A row cut off by the upper edge has a negative
    // position.
    const int top = grid.rowAt(0);
    return top >= 0 && grid.rowViewportPosition(top) == 0;
}

bool rowFullyVisible(const TDBGrid& grid, int row) {
    const QRect cell = grid.visualRect(grid.model()->index(row, 0));
    // QRect's bottom() is the last pixel inside the rectangle: a 17 px row at 0 ends at 16 and
    // just fits a viewport 17 px high. An index outside the model gives an invalid rectangle and
    // counts as not visible.
    return cell.isValid() && cell.top() >= 0 && cell.bottom() < grid.viewport()->height();
}

void focusGrid(GridWindow& w) {
    w.grid->setFocus(Qt::OtherFocusReason);
    // Focus can arrive with a later event, so this runs the event loop until it does or the wait
    // times out.
    QTRY_VERIFY(w.grid->hasFocus());
}

// The lengths of the runs of `color` along a line of pixels.
std::vector<int> runsOf(const QImage& image, QRgb color, QPoint from, QPoint step) {
    std::vector<int> runs;
    int run = 0;
    // A run is recorded only once another colour follows it, so one that touches the image's edge
    // is left out. Two pixels of the colour, a gap, one more and a gap give 2 and 1.
    for (QPoint p = from; image.rect().contains(p); p += step) {
        if (image.pixel(p) == color) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

}  // namespace

class DbGridTest : public QObject {
    Q_OBJECT
private slots:
    void showsColumnsTitlesAndCells();
    void tabStepsRowsAndNeverLeaves();
    void keysClicksAndWheelMoveTheTable_data();
    void keysClicksAndWheelMoveTheTable();
    void tableMovesAndEditsMoveTheGrid();
    void filterKeepsColumnLayoutAndEmptyOrClosedShowTitlesOnly();
    void highlightsOnlyWithFocus();
    void scrollBarBringsTheCurrentRowAlong();
    void sidewaysScrollStaysWhileRowsMove();
    void reachesTheEndsOfALargeTable();
    void gridMayDieBeforeItsSource();
    void viewsSourceAndTableMayGoInAnyOrder_data();
    void viewsSourceAndTableMayGoInAnyOrder();
    void typedLettersMoveNothing();
    void topRowIsAlwaysWhole_data();
    void topRowIsAlwaysWhole();
    void othersChangesAboveKeepTheTopContact_data();
    void othersChangesAboveKeepTheTopContact();
    void dbTextFollowsTheCurrentRow();
    void viewsAreHandedTheBeginningOfAHugeText_data();
    void viewsAreHandedTheBeginningOfAHugeText();
    void screenReaderHearsTheGridRows();
    void gridLinesAreEvenAtEveryScale_data();
    void gridLinesAreEvenAtEveryScale();
};

void DbGridTest::showsColumnsTitlesAndCells() {
    Contacts data(30);
    GridWindow w(data.source);
    const QAbstractItemModel* model = w.grid->model();
    QCOMPARE(model->columnCount(), 4);
    QCOMPARE(model->rowCount(), 30);
    for (int c = 0; c < 4; ++c) {
        // Titles and widths are compared with kColumns, so the column list can change without
        // touching these lines.
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), kColumns[c].title);
        QCOMPARE(w.grid->horizontalHeader()->sectionSize(c), 200);
        QCOMPARE(model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
    }
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());  // no row numbers
    // Column 1 is lastname, and row 7 is the eighth row of the file.
    QCOMPARE(model->index(7, 1).data().toString(), QStringLiteral("Last 7"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Zoë <b>bold</b>"));
    QCOMPARE(model->index(29, 3).data().toString(), QStringLiteral("Phone 29"));

    QVERIFY(w.grid->horizontalHeader()->sectionsMovable());
    QCOMPARE(w.grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QVERIFY(w.grid->showGrid());
    QCOMPARE(w.grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(w.grid->verticalHeader()->width() <= 14);
    QVERIFY(w.grid->rowHeight(0) >= 16 && w.grid->rowHeight(0) <= 19);
    // The scroll range is worked out during layout, which may come after the window is shown.
    QTRY_VERIFY(w.grid->horizontalScrollBar()->maximum() > 0);  // 800 px of columns

    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(11);
    w.grid->setTitleFont(title);
    QCOMPARE(w.grid->horizontalHeader()->font().pixelSize(), 11);
}

// Tab usually hands focus to the next widget. Here it must step the table by a row and keep the
// focus, even at either end where no row is left to step to.
void DbGridTest::tabStepsRowsAndNeverLeaves() {
    Contacts data(5);
    GridWindow w(data.source);
    focusGrid(w);
    // Shift+Tab is sent both as Tab with Shift and as Backtab, because toolkits report it either
    // way. Each entry's row is the one expected after that key, so the order of entries matters.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
    } steps[] = {
        {Qt::Key_Tab, {}, 1},
        {Qt::Key_Tab, {}, 2},
        {Qt::Key_Tab, Qt::ShiftModifier, 1},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0},  // nothing before the first row
        {Qt::Key_Tab, {}, 1},
        {Qt::Key_Tab, {}, 2},
        {Qt::Key_Tab, {}, 3},
        {Qt::Key_Tab, {}, 4},
        {Qt::Key_Tab, {}, 4},  // nor after the last
    };
    for (const auto& step : steps) {
        QTest::keyClick(w.grid, step.key, step.modifiers);
        QCOMPARE(data.table.CurrentIndex(), step.row);
        QCOMPARE(gridRow(*w.grid), step.row);
        QCOMPARE(QApplication::focusWidget(), w.grid);
    }
}

// The action text must match one of the comparisons in the test exactly. An unknown text does
// nothing, and a case whose expected row equals its start would then still pass.
void DbGridTest::keysClicksAndWheelMoveTheTable_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");  // -2: one page below the start
    QTest::addRow("down") << 0 << "Down" << 1;
    QTest::addRow("up at top") << 0 << "Up" << 0;
    QTest::addRow("up") << 5 << "Up" << 4;
    QTest::addRow("ctrl+end") << 3 << "Ctrl+End" << 99;
    QTest::addRow("ctrl+home") << 60 << "Ctrl+Home" << 0;
    // Already there: the row stays selected.
    QTest::addRow("ctrl+end on the last row") << 99 << "Ctrl+End" << 99;
    QTest::addRow("ctrl+home on the first row") << 0 << "Ctrl+Home" << 0;
    // In Qt's extended selection a click with Ctrl toggles the row, which here would leave nothing
    // selected.
    QTest::addRow("ctrl+click the current row") << 3 << "CtrlClick3" << 3;
    QTest::addRow("page down") << 0 << "PgDown" << -2;
    QTest::addRow("page up at top") << 0 << "PgUp" << 0;
    QTest::addRow("click") << 0 << "Click3" << 3;
    // A click in the indicator column counts as a click on the row beside it.
    QTest::addRow("click indicator") << 0 << "ClickIndicator5" << 5;
    // One notch of the wheel moves the current row by one, instead of scrolling the view by
    // several lines.
    QTest::addRow("wheel down") << 10 << "WheelDown" << 11;
    QTest::addRow("wheel up") << 10 << "WheelUp" << 9;
}

void DbGridTest::keysClicksAndWheelMoveTheTable() {
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, expected);
    Contacts data(100);
    GridWindow w(data.source);
    focusGrid(w);
    // The start row is set through the table, not by keys, so a case depends on one user action
    // only.
    data.table.MoveTo(start);
    // Lets events left over from the move run before the action is sent.
    QTest::qWait(0);

    const auto wheel = [&](int delta) {
        const QPoint at = w.grid->viewport()->rect().center();
        // Qt reports 120 units of angle for one notch; a negative value turns the wheel towards
        // the user, which is down.
        QWheelEvent event(at, w.grid->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.grid->viewport(), &event);
    };
    if (action == "Down") QTest::keyClick(w.grid, Qt::Key_Down);
    if (action == "Up") QTest::keyClick(w.grid, Qt::Key_Up);
    if (action == "Ctrl+End") QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
    if (action == "Ctrl+Home") QTest::keyClick(w.grid, Qt::Key_Home, Qt::ControlModifier);
    if (action == "PgDown") QTest::keyClick(w.grid, Qt::Key_PageDown);
    if (action == "PgUp") QTest::keyClick(w.grid, Qt::Key_PageUp);
    if (action == "WheelDown") wheel(-120);
    if (action == "WheelUp") wheel(120);
    if (action == "ClickIndicator5") {
        QHeaderView* indicator = w.grid->verticalHeader();
        // The click is sent to the header's own viewport, so the position is given in that
        // viewport's coordinates: halfway across, and halfway down section 5.
        const QPoint at(indicator->width() / 2, indicator->sectionViewportPosition(5) + indicator->sectionSize(5) / 2);
        QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {}, at);
    }
    if (action == "Click3" || action == "CtrlClick3") {
        // Row 3 is on screen because the cases that click it start at row 0 or 3.
        const QRect cell = w.grid->visualRect(w.grid->model()->index(3, 1));
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, action == "Click3" ? Qt::NoModifier : Qt::ControlModifier,
                          cell.center());
    }

    const int row = data.table.CurrentIndex();
    // The length of a page depends on the row height, which may be 16 to 19 px, so a range is
    // accepted. At 17 px the grid's 265 px would hold 15 whole rows before titles and scroll bar
    // take their share.
    if (expected == -2)
        QVERIFY2(row >= start + 10 && row <= start + 16, qPrintable(QString::number(row)));
    else
        QCOMPARE(row, expected);
    QCOMPARE(gridRow(*w.grid), row);
    QCOMPARE(indicatorRow(*w.grid), row);
    QVERIFY(rowFullyVisible(*w.grid, row));
    // Exactly one whole row must be selected: selectedRows lists a row only if all its cells are,
    // and a leftover from the start row would make the size 2.
    const QModelIndexList selected = w.grid->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), row);
}

void DbGridTest::tableMovesAndEditsMoveTheGrid() {
    Contacts data(100);
    GridWindow w(data.source);
    // The moves go far down, to both ends and to the middle. No events are processed in between,
    // so the grid has to follow within the MoveTo call itself.
    for (int row : {80, 0, 99, 42}) {
        data.table.MoveTo(row);
        QCOMPARE(gridRow(*w.grid), row);
        QCOMPARE(indicatorRow(*w.grid), row);
        const QModelIndexList selected = w.grid->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), row);
        QVERIFY(rowFullyVisible(*w.grid, row));
    }

    // The missing first value leaves the ID to the database. The new row goes to the end and
    // becomes current: index 100 of 101.
    data.table.InsertRecord({std::nullopt, "Ann", "New", "Road", "123"});
    QCOMPARE(w.grid->model()->rowCount(), 101);
    QCOMPARE(gridRow(*w.grid), 100);
    QCOMPARE(w.grid->model()->index(100, 0).data().toString(), QStringLiteral("Ann"));
    QVERIFY(rowFullyVisible(*w.grid, 100));

    data.table.MoveTo(50);
    data.table.Edit();
    data.table.FieldByName("lastname").setAsString("Changed");
    data.table.Post();
    // CellText counts ID as field 0, so lastname is 2 here and 1 in the grid's model on the next
    // line.
    QCOMPARE(QString::fromStdString(std::string(data.table.CellText(50, 2))), QStringLiteral("Changed"));
    QCOMPARE(w.grid->model()->index(50, 1).data().toString(), QStringLiteral("Changed"));

    // Row 50 is still current from the edit. Once it is gone, the row after it moves up into index
    // 50, so "Last 51" stands there.
    data.table.Delete();
    QCOMPARE(w.grid->model()->rowCount(), 100);
    QCOMPARE(gridRow(*w.grid), data.table.CurrentIndex());
    QCOMPARE(w.grid->model()->index(50, 1).data().toString(), QStringLiteral("Last 51"));
    // The grid's own reaction to the removed row must not move the table on.
    QCOMPARE(data.table.CurrentIndex(), 50);
    // Deleting the first row has no row before it to fall back on; the cursor stays at 0, which
    // now holds the former row 1.
    data.table.First();
    data.table.Delete();
    QCOMPARE(data.table.CurrentIndex(), 0);
    QCOMPARE(gridRow(*w.grid), 0);
    QCOMPARE(w.grid->model()->index(0, 1).data().toString(), QStringLiteral("Last 1"));
}

void DbGridTest::filterKeepsColumnLayoutAndEmptyOrClosedShowTitlesOnly() {
    Contacts data(100);
    GridWindow w(data.source);
    QHeaderView* titles = w.grid->horizontalHeader();
    // A width and an order that differ from the defaults show whether a reset of the model throws
    // the user's layout away.
    titles->resizeSection(1, 150);
    titles->moveSection(3, 0);  // phone first, as a user could drag it
    data.table.MoveTo(70);

    // Row 70 matches this filter too, yet the current row becomes 0: a new filter starts at its
    // first match.
    data.table.setFilter("(firstname LIKE '%7%') OR (lastname LIKE '%7%')");
    QCOMPARE(w.grid->model()->rowCount(), data.table.RecordCount());
    // The model keeps its own column numbers, so lastname is still 1 although phone is now shown
    // first.
    QCOMPARE(w.grid->model()->index(0, 1).data().toString(), QStringLiteral("Last 7"));
    QCOMPARE(gridRow(*w.grid), 0);
    QCOMPARE(titles->sectionSize(1), 150);
    QCOMPARE(titles->visualIndex(3), 0);

    // With no match there is no current row, and both the grid and the indicator must say so with
    // -1 instead of keeping the old row.
    data.table.setFilter("firstname LIKE '%nobody%'");
    QCOMPARE(w.grid->model()->rowCount(), 0);
    QCOMPARE(gridRow(*w.grid), -1);
    QCOMPARE(indicatorRow(*w.grid), -1);
    QVERIFY(w.grid->selectionModel()->selectedRows().isEmpty());

    data.table.setFilter("");
    QCOMPARE(w.grid->model()->rowCount(), 100);
    // Closing takes the rows away, but the columns come from the grid's own list and keep their
    // titles.
    data.table.Close();
    QCOMPARE(w.grid->model()->rowCount(), 0);
    QCOMPARE(w.grid->model()->columnCount(), 4);
    QCOMPARE(w.grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("First name"));
    QVERIFY(!w.grid->horizontalHeader()->isHidden());
}

void DbGridTest::highlightsOnlyWithFocus() {
    Contacts data(10);
    GridWindow w(data.source);
    data.table.MoveTo(2);
    QTRY_VERIFY(w.grid->isVisible());
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    // If the palette used one colour for both, the comparisons below would prove nothing.
    QVERIFY(highlight != base);

    // A pixel of the current row away from its text.
    const auto currentRowColour = [&] {
        // The text is left-aligned and short for a 200 px column, so a point 4 px from the right
        // edge meets neither the letters nor the grid line.
        const QRect cell = w.grid->visualRect(w.grid->model()->index(2, 0));
        const QImage shot = w.grid->viewport()->grab().toImage();
        return shot.pixelColor(cell.right() - 4, cell.center().y());
    };
    w.edit->setFocus();
    QTRY_VERIFY(w.edit->hasFocus());
    QCOMPARE(currentRowColour(), base);

    focusGrid(w);
    QCOMPARE(currentRowColour(), highlight);

    w.edit->setFocus();
    QTRY_VERIFY(!w.grid->hasFocus());
    QCOMPARE(currentRowColour(), base);
    QCOMPARE(indicatorRow(*w.grid), 2);  // the triangle stays
}

void DbGridTest::scrollBarBringsTheCurrentRowAlong() {
    Contacts data(100);
    GridWindow w(data.source);
    QScrollBar* bar = w.grid->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Two pages down push row 0 out of view, so the table's cursor has to move to stay visible.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The cursor may follow the scroll bar only after events have run, hence the wait.
    QTRY_VERIFY(data.table.CurrentIndex() > 0);
    QVERIFY(rowFullyVisible(*w.grid, data.table.CurrentIndex()));
    QCOMPARE(gridRow(*w.grid), data.table.CurrentIndex());

    // Back at the top the row stops at the bottom edge of the page.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QTRY_VERIFY(rowFullyVisible(*w.grid, data.table.CurrentIndex()));
    // The next row is not fully visible, so the current one is the last whole row of the page: it
    // moved no further than it had to.
    QVERIFY(!rowFullyVisible(*w.grid, data.table.CurrentIndex() + 1));
    QCOMPARE(gridRow(*w.grid), data.table.CurrentIndex());
}

void DbGridTest::sidewaysScrollStaysWhileRowsMove() {
    Contacts data(100);
    GridWindow w(data.source);
    focusGrid(w);
    QScrollBar* sideways = w.grid->horizontalScrollBar();
    QTRY_VERIFY(sideways->maximum() > 0);
    // The arrow keys to the sides scroll the view and leave the current row alone.
    QTest::keyClick(w.grid, Qt::Key_Right);
    QVERIFY(sideways->value() > 0);
    QCOMPARE(data.table.CurrentIndex(), 0);
    sideways->setValue(sideways->maximum());
    for (const auto move : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Tab}) QTest::keyClick(w.grid, move);
    data.table.MoveTo(90);
    QVERIFY(data.table.CurrentIndex() > 10);
    QVERIFY(rowFullyVisible(*w.grid, data.table.CurrentIndex()));
    // Making a row visible must only scroll up or down. Bringing its first cell into view as well
    // would pull the grid back to the left.
    QCOMPARE(sideways->value(), sideways->maximum());
    QTest::keyClick(w.grid, Qt::Key_Left);
    QVERIFY(sideways->value() < sideways->maximum());
}

void DbGridTest::reachesTheEndsOfALargeTable() {
    // At 16 px or more a row, the content is over 3.2 million px high, far past the range of
    // 16-bit coordinates.
    const int rows = 200000;
    Contacts data(rows);
    GridWindow w(data.source);
    focusGrid(w);
    QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(data.table.CurrentIndex(), rows - 1);
    QVERIFY(rowFullyVisible(*w.grid, rows - 1));
    QCOMPARE(w.grid->model()->index(rows - 1, 2).data().toString(), QStringLiteral("Street %1").arg(rows - 1));
    QTest::keyClick(w.grid, Qt::Key_PageUp);
    // A page up must cover at least ten rows: from 199999 to 199989 or lower.
    QVERIFY(data.table.CurrentIndex() < rows - 10);
    QTest::keyClick(w.grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(data.table.CurrentIndex(), 0);
    QVERIFY(rowFullyVisible(*w.grid, 0));
}

void DbGridTest::gridMayDieBeforeItsSource() {
    Contacts data(10);
    {
        GridWindow w(data.source);
        // The label is a child of the window but lives on the stack. Declared after w, it is
        // destroyed first and leaves its parent; the other way round, the window would delete it.
        TDBText text(&w.window);
        text.setDataSource(&data.source);
        text.setDataField(QStringLiteral("firstname"));
    }
    data.table.MoveTo(5);  // listeners of dead views must stay quiet
    // Of "Last 0" to "Last 9" only "Last 3" matches.
    data.table.setFilter("lastname LIKE '%3%'");
    QCOMPARE(data.table.RecordCount(), 1);
}

namespace {
// The values also index the names array below, so both must keep the same order.
enum Part { kViews, kSource, kTable };
}

void DbGridTest::viewsSourceAndTableMayGoInAnyOrder_data() {
    QTest::addColumn<QList<int>>("order");
    const char* const names[] = {"views", "source", "table"};
    // next_permutation visits all six orders only when it starts from the sorted one, which is the
    // order of the enum values.
    QList<int> order = {kViews, kSource, kTable};
    do {
        const QByteArray name = QByteArray(names[order[0]]) + ", " + names[order[1]] + ", " + names[order[2]];
        QTest::newRow(name.constData()) << order;
    } while (std::next_permutation(order.begin(), order.end()));
}

// A grid and a bound label, their data source and its table go in the given
// order; whatever is left keeps working. Views whose source or table went
// show nothing and may be used and rebound.
void DbGridTest::viewsSourceAndTableMayGoInAnyOrder() {
    QFETCH(QList<int>, order);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Database1.mdb"));
    createDatabase(path, 10);
    TADOConnection connection;
    connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + path.toStdString() + "\"");
    // Each part has an owner of its own so that it can be destroyed at will. The folder and the
    // connection stay on the stack and outlive them all.
    auto table = std::make_unique<TADOTable>();
    table->setConnection(&connection);
    table->setTableName("Table1");
    table->setFiltered(true);
    table->Open();
    auto source = std::make_unique<TDataSource>();
    source->setDataSet(table.get());
    auto views = std::make_unique<GridWindow>(*source);
    // The window owns the label, so resetting views destroys the grid and the label together.
    auto* label = new TDBText(&views->window);
    label->setDataSource(source.get());
    label->setDataField(QStringLiteral("firstname"));
    table->MoveTo(3);
    QCOMPARE(label->text(), QStringLiteral("First 3"));

    // Each round destroys one part and then uses all that are left, so the survivors are checked
    // after the first loss and again after the second.
    for (const int going : order) {
        if (going == kViews) views.reset();
        if (going == kSource) source.reset();
        if (going == kTable) table.reset();

        if (table) {
            table->MoveTo(5);
            table->setFilter("lastname LIKE '%3%'");
            QCOMPARE(table->RecordCount(), 1);
            // Setting the filter and taking it away leaves row 0 current, which is why the label
            // is expected to read "Last 0" further down.
            table->setFilter("");
        }
        // After the table has gone, table.get() is null, so the source must have dropped its
        // pointer as well.
        if (source) QCOMPARE(source->DataSet(), table.get());
        if (views) {
            const bool bound = source && table;
            views->grid->grab();  // paints every cell it shows
            // Changing the field makes the label fetch its text again, which must not reach for a
            // source or table that is gone.
            label->setDataField(QStringLiteral("lastname"));
            QCOMPARE(label->text(), bound ? QStringLiteral("Last 0") : QString());
            QCOMPARE(views->grid->model()->rowCount(), bound ? 10 : 0);
            QCOMPARE(views->grid->DataSource(), source.get());
            views->grid->setColumns(kColumns);
            // Rebinding after the source went: to nothing, then to a new one.
            if (!source) {
                // This source has no table and lives only in this block, so both views are bound
                // to nothing before it ends.
                TDataSource other;
                views->grid->setDataSource(&other);
                label->setDataSource(&other);
                views->grid->setDataSource(nullptr);
                label->setDataSource(nullptr);
            }
        }
    }
}

// Qt's item views jump to the next item that starts with the typed letters. In this grid that
// would move the table's cursor, so typing has to be ignored.
void DbGridTest::typedLettersMoveNothing() {
    Contacts data(40);
    GridWindow w(data.source);
    focusGrid(w);
    data.table.MoveTo(5);
    // Row 1 starts with "Z" and every other row with "F": a search would jump.
    for (const char* typed : {"Z", "F", "Fi", "L", "1", " "}) {
        QTest::keyClicks(w.grid, QString::fromLatin1(typed));
        QCOMPARE(data.table.CurrentIndex(), 5);
        QCOMPARE(gridRow(*w.grid), 5);
    }
}

// Each text is both the name of the case and the key that picks a branch in the test. One without
// a branch would check the grid just as it was opened.
void DbGridTest::topRowIsAlwaysWhole_data() {
    QTest::addColumn<QString>("action");
    for (const char* action : {"Ctrl+End", "End then Up", "insert at the end", "walk to the end", "resize",
                               "scroll bar to the end", "filter to a few"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

void DbGridTest::topRowIsAlwaysWhole() {
    QFETCH(QString, action);
    Contacts data(100);
    GridWindow w(data.source);
    focusGrid(w);
    // The grid's 265 px do not hold a whole number of rows.
    QVERIFY(w.grid->viewport()->height() % w.grid->rowHeight(0) != 0);

    if (action == QStringLiteral("Ctrl+End")) {
        QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
    } else if (action == QStringLiteral("End then Up")) {
        QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
        // Twenty steps are more than a page, since 265 px hold at most 16 rows of 16 px. The view
        // therefore has to scroll up on the way.
        for (int i = 0; i < 20; ++i) QTest::keyClick(w.grid, Qt::Key_Up);
    } else if (action == QStringLiteral("insert at the end")) {
        data.table.InsertRecord({std::nullopt, "Ann", "New", "Road", "123"});
    } else if (action == QStringLiteral("walk to the end")) {
        // Eof turns true when Next is called on the last row. The cursor must still name a real
        // row then, because its visibility is checked below.
        for (data.table.First(); !data.table.Eof(); data.table.Next()) {
        }
    } else if (action == QStringLiteral("resize")) {
        QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
        // The grid is already at its end, where a new height shifts the top row most easily. The
        // last height is the original one.
        for (int height : {200, 263, 301, 265}) {
            w.grid->resize(w.grid->width(), height);
            QCoreApplication::processEvents();
            QVERIFY2(topRowWhole(*w.grid), qPrintable(QString::number(height)));
        }
    } else if (action == QStringLiteral("scroll bar to the end")) {
        w.grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else if (action == QStringLiteral("filter to a few")) {
        QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
        // Matches row 9 and rows 90 to 99, eleven in all. The scroll position from the end of 100
        // rows no longer exists, so the grid must find a new one.
        data.table.setFilter("(firstname LIKE '%First 9%')");
        data.table.Last();
    }
    // Layout and scroll range may be settled by pending events, so these run before anything is
    // measured.
    QCoreApplication::processEvents();
    QVERIFY2(topRowWhole(*w.grid), qPrintable(QStringLiteral("top row %1 starts at %2")
                                                  .arg(w.grid->rowAt(0))
                                                  .arg(w.grid->rowViewportPosition(w.grid->rowAt(0)))));
    const int current = data.table.CurrentIndex();
    QVERIFY(rowFullyVisible(*w.grid, current));
    QCOMPARE(gridRow(*w.grid), current);
    // The indicator column scrolls with the rows.
    QCOMPARE(w.grid->verticalHeader()->offset(), w.grid->rowViewportPosition(0) * -1);
}

// Another program's rows that go or join above the rows shown leave the
// top contact and the current one where they are on the screen.
void DbGridTest::othersChangesAboveKeepTheTopContact_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("topGoes");  // then the next one takes the top place
    QTest::newRow("deleted above") << "DELETE FROM Table1 WHERE ID IN (3, 5, 9)" << false;
    QTest::newRow("joined above") << "UPDATE Table1 SET firstname = 'First again' WHERE ID = 2" << false;
    QTest::newRow("joined and left above")
        << "UPDATE Table1 SET firstname = 'First again' WHERE ID = 2; DELETE FROM Table1 WHERE ID = 4" << false;
    QTest::newRow("inserted below") << "INSERT INTO Table1 (firstname) VALUES ('First new')" << false;
    QTest::newRow("the top one and one above deleted") << "DELETE FROM Table1 WHERE ID IN (3, %1)" << true;
    // Enough to be told as one change of every row.
    QTest::newRow("many at once: deleted above, changed below")
        << "DELETE FROM Table1 WHERE ID BETWEEN 3 AND 30; UPDATE Table1 SET phone = 'new' WHERE ID > 50" << false;
    QTest::newRow("many at once, the top one deleted")
        << "DELETE FROM Table1 WHERE ID BETWEEN 3 AND 30 OR ID = %1; UPDATE Table1 SET phone = 'new' WHERE ID > 50"
        << true;
}

void DbGridTest::othersChangesAboveKeepTheTopContact() {
    QFETCH(QString, sql);
    QFETCH(bool, topGoes);
    Contacts data(100);
    data.table.setFilter("firstname LIKE 'First%'");  // all but ID 2
    GridWindow w(data.source);
    data.table.MoveTo(50);
    data.table.MoveTo(45);
    const auto idAt = [&](int row) { return QString::fromStdString(std::string(data.table.CellText(row, 0))); };
    const int top = w.grid->rowAt(0);
    QVERIFY(top > 30 && top < 45);
    const QString wantedTop = idAt(topGoes ? top + 1 : top);
    const int onScreen = w.grid->rowViewportPosition(data.table.CurrentIndex()) - (topGoes ? w.grid->rowHeight(0) : 0);
    const QString currentId = idAt(data.table.CurrentIndex());

    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(data.dir.filePath("Database1.mdb").toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql.arg(idAt(top)).toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    data.table.Refresh();

    QCOMPARE(idAt(w.grid->rowAt(0)), wantedTop);
    QCOMPARE(idAt(data.table.CurrentIndex()), currentId);
    QCOMPARE(gridRow(*w.grid), data.table.CurrentIndex());
    QCOMPARE(w.grid->rowViewportPosition(data.table.CurrentIndex()), onScreen);
    QVERIFY(topRowWhole(*w.grid));
}

void DbGridTest::dbTextFollowsTheCurrentRow() {
    Contacts data(10);
    // The labels have no window and are never shown; their text must follow the data all the same.
    TDBText first, unknown;
    first.setDataSource(&data.source);
    first.setDataField(QStringLiteral("FIRSTNAME"));  // names ignore case
    unknown.setDataSource(&data.source);
    unknown.setDataField(QStringLiteral("nickname"));
    first.setGeometry(0, 0, 40, 13);

    QCOMPARE(first.text(), QStringLiteral("First 0"));
    data.table.MoveTo(1);
    QCOMPARE(first.text(), QStringLiteral("Zoë <b>bold</b>"));
    QCOMPARE(first.textFormat(), Qt::PlainText);  // data is never markup
    // The label must take up the posted value without the cursor moving.
    data.table.Edit();
    data.table.FieldByName("firstname").setAsString("Renamed");
    data.table.Post();
    QCOMPARE(first.text(), QStringLiteral("Renamed"));
    QCOMPARE(first.size(), QSize(40, 13));  // no auto-size
    // A field name the table does not have gives an empty label, not an error.
    QCOMPARE(unknown.text(), QString());

    // With no current row the label is empty, and the row it showed last must not linger.
    data.table.setFilter("firstname LIKE '%nobody%'");
    QCOMPARE(first.text(), QString());
    data.table.setFilter("");
    QCOMPARE(first.text(), QStringLiteral("First 0"));
    data.table.Close();
    QCOMPARE(first.text(), QString());
}

// A cell and a data-bound label are handed at most kShownCharacters of a
// text, cut between characters; shorter texts come whole.
void DbGridTest::viewsAreHandedTheBeginningOfAHugeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shown");  // UTF-16 units handed over
    QTest::newRow("short") << QStringLiteral("Ann") << 3;
    QTest::newRow("just fits") << QString(2000, QChar(u'a')) << 2000;
    QTest::newRow("ten megabytes") << QString(10 * 1024 * 1024, QChar(u'x')) << 2000;
    QTest::newRow("two-byte letters") << QString(100000, QChar(u'\u00DF')) << 2000;
    QString pairs = QStringLiteral("a");
    for (int i = 0; i < 50000; ++i) pairs += QString::fromUtf8("\xF0\x9F\x8C\xB3");  // outside the BMP
    QTest::newRow("pairs, the cut falls inside one") << pairs << 1999;
}

void DbGridTest::viewsAreHandedTheBeginningOfAHugeText() {
    QFETCH(QString, text);
    QFETCH(int, shown);
    Contacts data(3);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(data.dir.filePath("Database1.mdb").toUtf8().constData(), &db), SQLITE_OK);
    const QString sql = QStringLiteral("UPDATE Table1 SET address = '%1' WHERE ID = 1").arg(text);
    QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    data.table.Refresh();
    GridWindow w(data.source);
    TDBText label;
    label.setDataSource(&data.source);
    label.setDataField(QStringLiteral("address"));

    QCOMPARE(w.grid->model()->index(0, 2).data().toString(), text.left(shown));
    QCOMPARE(label.text(), text.left(shown));
}

// What assistive technology is told: the grid is a table whose rows are
// named by the contact's first and last name, while no row numbers are shown.
void DbGridTest::screenReaderHearsTheGridRows() {
    Contacts data(30);
    GridWindow w(data.source);
    // Qt keeps accessible interfaces in a cache of its own, so none of those fetched here is
    // deleted.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.grid);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    // Row 29 lies outside the view, as 30 rows of 16 px need 480 px, and must have a name
    // nevertheless. Row 1 is left out because its first name breaks the pattern.
    for (int row : {0, 3, 29}) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0);
        QVERIFY(cell && cell->tableCellInterface());
        // value(0) gives a null pointer for an empty list, which the next check turns into a plain
        // failure.
        QAccessibleInterface* header = cell->tableCellInterface()->rowHeaderCells().value(0);
        QVERIFY(header);
        // arg replaces both places with the same number: row 3 gives "First 3 Last 3".
        const QString expected = QStringLiteral("First %1 Last %1").arg(row);
        QCOMPARE(header->text(QAccessible::Name), expected);
        QVERIFY(!w.grid->model()->headerData(row, Qt::Vertical).isValid());  // nothing shown
    }
}

void DbGridTest::gridLinesAreEvenAtEveryScale_data() {
    QTest::addColumn<qreal>("ratio");
    // The expected width is the ratio rounded down: 1.25 and 1.5 give lines of one device pixel, 2
    // gives two.
    QTest::addColumn<int>("width");
    QTest::newRow("1") << 1.0 << 1;
    QTest::newRow("1.25") << 1.25 << 1;
    QTest::newRow("1.5") << 1.5 << 1;
    QTest::newRow("2") << 2.0 << 2;
}

// Rendered at a device pixel ratio: every row and column line is the same
// whole number of device pixels wide (rows are 17 pixels apart and columns of
// odd and even widths, so lines fall both on and between device pixels).
void DbGridTest::gridLinesAreEvenAtEveryScale() {
    QFETCH(qreal, ratio);
    QFETCH(int, width);
    Contacts data(30);
    GridWindow w(data.source);
    // Widths of 45, 46, 47 and 48 px add up to 186, so all four columns and the line after the
    // last one fit in the view.
    for (int c = 0; c < 4; ++c) w.grid->horizontalHeader()->resizeSection(c, 45 + c);
    QWidget* viewport = w.grid->viewport();
    // The image is sized in device pixels. Setting its ratio afterwards makes render draw in the
    // widget's units and scale up.
    QImage image((QSizeF(viewport->size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    // A colour the grid does not use keeps unpainted pixels from passing for lines.
    image.fill(Qt::magenta);
    viewport->render(&image);

    QStyleOptionViewItem option;
    option.initFrom(w.grid);
    // The style returns the colour as a plain integer. Going through rgb() sets full opacity, as
    // pixel() reports it for this image format, so the two can be compared exactly.
    const QRgb line =
        QColor::fromRgba(static_cast<QRgb>(w.grid->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, w.grid)))
            .rgb();
    // Along the top of row 2 (below its line, above its text), and down the
    // left edge of column 1 (beside its line, before its text).
    const int across = static_cast<int>((2 * w.grid->rowHeight(0) + 1) * ratio);
    // One unit past the column's start, in device pixels: column 1 starts at 45, so at ratio 1.25
    // this is 46 * 1.25 = 57.5, cut to 57.
    const int down = static_cast<int>((w.grid->columnViewportPosition(1) + 1) * ratio);
    const std::vector<int> columns = runsOf(image, line, QPoint(0, across), QPoint(1, 0));
    const std::vector<int> rows = runsOf(image, line, QPoint(down, 0), QPoint(0, 1));
    // One line per column. The last is counted because empty space follows it, which ends its run.
    QCOMPARE(int(columns.size()), 4);
    QVERIFY2(rows.size() >= 12, qPrintable(QString::number(rows.size())));
    for (const auto* runs : {&columns, &rows})
        for (int run : *runs) QCOMPARE(run, width);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// is included after it.
QTEST_MAIN(DbGridTest)
#include "DbGridTest.moc"
