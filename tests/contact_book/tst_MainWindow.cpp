// The main window: its layout, start-up with and without a database, the
// search box on a real file, and the single-record report's value callback.
#include <cstdio>
#include <cstdlib>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QtTest>

#include "ContactBookTesting.h"
#include "About.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "UrlCatcher.h"

namespace {
// One expected row of the layout: `name` is looked up as the object name, and `className` is
// compared with the meta-object's class name, so a further subclass with its own Q_OBJECT would
// not match.
struct ControlSpec {
    const char* name;
    const char* className;
    // Null means the caption is not checked, as for the grid. An empty string is checked, so the
    // search box must start out empty.
    const char* caption;
    // Left, top, width and height in the central widget's coordinates, so the menu bar's height
    // plays no part.
    QRect geometry;
};

// Every control of the main window with its class, caption and place.
const ControlSpec mainControls[] = {
    {"Edit1", "QLineEdit", "", {307, 10, 133, 21}},
    {"DBGrid1", "TDBGrid", nullptr, {17, 48, 793, 265}},
    {"Button1", "TButton", "Insert", {17, 8, 75, 25}},
    {"Button2", "TButton", "Edit", {98, 8, 75, 25}},
    {"Button3", "TButton", "Delete", {179, 8, 75, 25}},
    {"Button5", "TButton", "All", {494, 8, 75, 25}},
    {"Button6", "TButton", "Current", {575, 8, 75, 25}},
    {"Button4", "TButton", "Close", {735, 335, 75, 25}},
    {"LinkLabel1", "TLinkLabel", "Buy Source Code", {364, 335, 86, 17}},
    {"Label1", "QLabel", "Search:", {264, 13, 37, 13}},
    {"Label2", "QLabel", "Preview:", {446, 13, 42, 13}},
};
// Serves twice: as the expected order and as the filter of names `tabOrder` collects. The walk
// starts at `Edit1`, so that name has to come first.
const QStringList mainTabOrder = {"Edit1",   "DBGrid1", "Button1", "Button2",   "Button3",
                                  "Button5", "Button6", "Button4", "LinkLabel1"};

// Gives the text a user reads. The link's text is HTML with an anchor, so labels go through a
// document fragment that drops the tags: the anchor's markup goes and "Buy Source Code" stays. A
// widget of another kind gives a null string.
QString visibleCaption(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    return {};
}

// Named controls in the order Tab visits them, starting at `first`.
QStringList tabOrder(QWidget* first, const QStringList& names) {
    // The focus chain is a ring through the window's widgets, including ones that cannot take
    // focus, so the walk filters as it goes and ends when it is back at `first`.
    QStringList order;
    QWidget* w = first;
    // The test comes after the body because `w` equals `first` at the start; a plain while loop
    // would end before its first step.
    do {
        // Qt::TabFocus is a single bit (1). StrongFocus (11) contains it, while ClickFocus (2)
        // does not, so a control reachable by mouse alone is left out.
        if (names.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus) && !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first);
    return order;
}

// Collects the header texts in column order and skips columns with an empty title. It reads the
// global `Form1`, so a session has to exist first.
QStringList gridTitles() {
    QStringList titles;
    QAbstractItemModel* model = Form1->DBGrid1->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (!title.isEmpty()) titles << title;
    }
    return titles;
}

// Waits until the window is exposed, which is enough for geometry checks but does not promise
// keyboard focus. A failed QVERIFY leaves only this helper: the calling test is marked as failed
// but runs on.
void showMainWindow() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}
}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsMatchTheLayout() {
        ContactBookSession session;
        showMainWindow();
        // The layout's size is that of the central widget; the window itself is taller by its menu
        // bar.
        QCOMPARE(Form1->centralWidget()->size(), QSize(827, 368));
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Delphi database example, all in one -  www.tuvrenna.example"));
        QCOMPARE(Form1->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(Form1->font().pointSize(), 8);
        for (const ControlSpec& control : mainControls) {
            // The lookup is by object name, so renaming a control in the window breaks this test
            // even when nothing visible changes.
            auto* w = Form1->centralWidget()->findChild<QWidget*>(control.name);
            QVERIFY2(w, control.name);
            QCOMPARE(QString(w->metaObject()->className()), QString(control.className));
            QCOMPARE(w->geometry(), control.geometry);
            if (control.caption) QCOMPARE(visibleCaption(w), QString::fromUtf8(control.caption));
        }
        // Catches a control that sits in the right place but was added to the focus chain in the
        // wrong order.
        QCOMPARE(tabOrder(Form1->Edit1, mainTabOrder), mainTabOrder);

        // Assistive technology sees every window as a window with its caption.
        const std::pair<QWidget*, QAccessible::Role> windows[] = {{Form1, QAccessible::Window},
                                                                  {Form2, QAccessible::Dialog},
                                                                  {Form3, QAccessible::Dialog},
                                                                  {Form4, QAccessible::Dialog},
                                                                  {AboutBox, QAccessible::Dialog}};
        for (auto [window, role] : windows) {
            // The interface belongs to Qt's accessibility cache, so it must not be deleted here.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
            QVERIFY(face);
            QCOMPARE(face->role(), role);
            // Without this, a window with neither title nor accessible name would pass the next
            // comparison as two equal empty strings.
            QVERIFY(!window->windowTitle().isEmpty());
            QCOMPARE(face->text(QAccessible::Name), window->windowTitle());
        }

        // Centred on the screen's free area; where the window is larger than
        // that (the offscreen screen is 800x600), its corner stays on it.
        const QRect available = Form1->screen()->availableGeometry();
        // The frame counts, not the client area: the window manager's borders and title bar belong
        // to what has to fit on the screen.
        const QRect frame = Form1->frameGeometry();
        // Compares doubled centres to stay in whole numbers. A length of 400 in a free 0 to 800
        // centres at start 200: 2 * 200 + 400 - 800 = 0. The limit of 4 in doubled units allows 2
        // pixels of drift. A length above the free one has to start exactly at the free area's
        // edge.
        const auto placedOn = [](int start, int length, int freeStart, int freeLength) {
            return length <= freeLength ? std::abs(2 * start + length - (2 * freeStart + freeLength)) <= 4
                                        : start == freeStart;
        };
        // On an 800 pixel wide screen the 827 pixel layout takes the second branch, so the frame
        // must start at the left edge of the free area.
        QVERIFY2(placedOn(frame.x(), frame.width(), available.x(), available.width()),
                 qPrintable(QString::number(frame.x())));
        QVERIFY2(placedOn(frame.y(), frame.height(), available.y(), available.height()),
                 qPrintable(QString::number(frame.y())));
    }

    void menuEntries() {
        ContactBookSession session;
        QStringList seen;
        // Flattens each menu into one string, title first, so a single comparison covers the
        // entries, their order and the mnemonic marks. Each top-level action needs a submenu,
        // since `menu()` is used unchecked.
        for (QAction* top : Form1->MainMenu1->actions()) {
            QStringList entries;
            for (QAction* entry : top->menu()->actions())
                entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
            seen << top->text() + ": " + entries.join(" | ");
        }
        QCOMPARE(seen, QStringList({"&File: Print | Print current | - | Exit", "&Edit: &Insert | Edit | Delete",
                                    "&Help: &About"}));
    }

    void menuEntriesRunTheButtonHandlers_data() {
        // `entry` is the action's object name, not its caption. `opens` is the object name of the
        // expected dialog, or the marker "preview" for the two report entries, which are checked
        // through the preview observer.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Insert") << "Insert1"
                                << "Form2";
        QTest::newRow("Edit") << "Edit3"
                              << "Form3";
        QTest::newRow("Delete") << "Delete1"
                                << "Form4";
        QTest::newRow("About") << "About1"
                               << "AboutBox";
        QTest::newRow("Print") << "Print1"
                               << "preview";
        QTest::newRow("Print current") << "Printcurrent1"
                                       << "preview";
    }

    void menuEntriesRunTheButtonHandlers() {
        QFETCH(QString, entry);
        QFETCH(QString, opens);
        ContactBookSession session;
        QDialog* preview = nullptr;
        // Must be set before the action is triggered, because the preview is modal and would
        // otherwise wait for a user. The observer closes it at once and keeps the pointer merely
        // as a sign that it appeared.
        TfrxReport::setPreviewObserver([&](QDialog* dialog) {
            preview = dialog;
            dialog->close();
        });
        // The result is the window the action opened. It is compared by object name below, and
        // ignored for the report entries.
        QWidget* opened = duringModal([&] { Form1->findChild<QAction*>(entry)->trigger(); });
        // The observer holds references to this function's locals, so it has to be removed before
        // they go out of scope.
        TfrxReport::setPreviewObserver({});
        // Prints the recorded messages first, so that a failure of the next check shows their text
        // in the log.
        for (const RecordedMessage& m : session.sink.messages) qWarning() << m.text;
        QVERIFY(session.sink.messages.isEmpty());
        if (opens == "preview") {
            QVERIFY(preview);
        } else {
            QVERIFY(opened);
            QCOMPARE(opened->objectName(), opens);
        }
    }

    void exitAndCloseEndTheMainWindow_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("Close button") << false;
        QTest::newRow("File > Exit") << true;
    }

    void exitAndCloseEndTheMainWindow() {
        QFETCH(bool, fromMenu);
        ContactBookSession session;
        // The window has to be visible before the action; otherwise the final check would hold
        // without anything having been closed.
        showMainWindow();
        fromMenu ? Form1->Exit1->trigger() : Form1->Button4->click();
        QVERIFY(!Form1->isVisible());
    }

    void linkTargetsTheOrderPage() {
        ContactBookSession session;
        // Looks at the raw HTML, quotes included, because the visible caption does not show where
        // the link leads.
        QVERIFY(Form1->LinkLabel1->text().contains("href=\"https://www.tuvrenna.example/order/database-all-in-one\""));
    }

    // From the search box Shift+Tab walks every control backwards, the link
    // being one stop; Tab walks them forwards; Enter on a focused control acts.
    void keyboardWalksTheWindowBothWays() {
        ContactBookSession session;
        UrlCatcher catcher(QStringLiteral("https"));
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Edit1));
        auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            return QApplication::focusWidget()->objectName();
        };
        QStringList backward, forward;
        for (int i = 0; i < 8; ++i) backward << press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(backward, (QStringList{"LinkLabel1", "Button4", "Button6", "Button5", "Button3", "Button2", "Button1",
                                        "DBGrid1"}));
        // The grid keeps Tab for its rows; forward from "Insert" round to it.
        Form1->Button1->setFocus();
        for (int i = 0; i < 8; ++i) forward << press(Qt::Key_Tab, Qt::NoModifier);
        QCOMPARE(forward, (QStringList{"Button2", "Button3", "Button5", "Button6", "Button4", "LinkLabel1", "Edit1",
                                       "DBGrid1"}));
        // Tab and Shift+Tab move the current contact in the grid; Ctrl+Tab
        // and Ctrl+Shift+Tab leave it, to either side, and keep the contact.
        QCOMPARE(press(Qt::Key_Tab, Qt::NoModifier), QStringLiteral("DBGrid1"));
        const int row = Form1->ADOTable1.CurrentIndex();
        QCOMPARE(press(Qt::Key_Tab, Qt::ControlModifier), QStringLiteral("Button1"));
        Form1->DBGrid1->setFocus();
        QCOMPARE(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), QStringLiteral("Edit1"));
        Form1->DBGrid1->setFocus();
        QCOMPARE(press(Qt::Key_F6, Qt::NoModifier), QStringLiteral("Button1"));
        Form1->DBGrid1->setFocus();
        QCOMPARE(press(Qt::Key_F6, Qt::ShiftModifier), QStringLiteral("Edit1"));
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), row);

        Form1->LinkLabel1->setFocus();
        QTest::keyClick(Form1->LinkLabel1, Qt::Key_Return);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl("https://www.tuvrenna.example/order/database-all-in-one")});

        Form1->Button4->setFocus();
        QTest::keyClick(Form1->Button4, Qt::Key_Return);
        QVERIFY(!Form1->isVisible());
    }

    void resizingMovesOnlyTheLink() {
        ContactBookSession session;
        showMainWindow();
        // Remembers the real places at the starting size, so the later comparison measures
        // movement and not agreement with the layout table.
        QMap<QString, QRect> before;
        for (const ControlSpec& control : mainControls)
            before[control.name] = Form1->centralWidget()->findChild<QWidget*>(control.name)->geometry();

        // The window is taller than its content by this amount; adding it to 500 gives the central
        // widget a height of 500 whatever the menu bar's style.
        const int menuHeight = Form1->height() - Form1->centralWidget()->height();
        // Wider, narrower, then back to the design width, so that an error building up over
        // several resizes would show at the end.
        for (int width : {1200, 600, 827}) {
            Form1->resize(width, 500 + menuHeight);
            QTRY_COMPARE(Form1->centralWidget()->width(), width);
            const QRect link = Form1->LinkLabel1->geometry();
            // The link is 86 wide, so its centre at the design width is 364 + 43 = 407, and it
            // moves in proportion to the width: about 590.6 at 1200 and about 295.3 at 600.
            const double expectedCentre = (364 + 43) * double(width) / 827;
            // Positions are whole pixels while the expected centre is a fraction, hence the
            // tolerance of one pixel.
            QVERIFY2(qAbs(link.left() + link.width() / 2.0 - expectedCentre) <= 1.0,
                     qPrintable(QString::number(width)));
            QCOMPARE(link.top(), 335);
            QCOMPARE(link.size(), QSize(86, 17));
            for (const ControlSpec& control : mainControls) {
                // Wrapping the name in a QByteArray compares the characters; two plain `const
                // char*` would compare addresses.
                if (QByteArray(control.name) != "LinkLabel1")
                    QCOMPARE(Form1->centralWidget()->findChild<QWidget*>(control.name)->geometry(),
                             before[control.name]);
            }
        }
        // The last width was 827 again, so here the place has to match exactly, without the
        // tolerance.
        QCOMPARE(Form1->LinkLabel1->geometry(), before["LinkLabel1"]);
    }

    void startupWithoutDatabaseReportsTwiceAndCreatesNothing() {
        ContactBookSession session(ContactBookSession::Data::Missing);
        const QStringList errors = session.sink.texts(MessageKind::Error);
        // One error comes from opening the connection and one from the table, which tries the
        // connection again.
        QCOMPARE(errors.size(), 2);
        const QString absolutePath = QFileInfo(session.databasePath()).absoluteFilePath();
        // The table's own attempt opens the connection again and fails alike.
        for (const QString& error : errors) QVERIFY2(error.contains(absolutePath), qPrintable(error));
        QVERIFY(session.sink.texts(MessageKind::Information).isEmpty());
        QVERIFY(!Form1->ADOTable1.Active());
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
        // A failed start must not leave a new empty file behind, which a later start could take
        // for a database.
        QVERIFY(!QFileInfo::exists(session.databasePath()));

        // A closed table: Edit reports the data layer's error, opens nothing.
        QWidget* opened = duringModal([] { Form1->Button2->click(); });
        QCOMPARE(opened, nullptr);
        // Two errors from start-up plus one from pressing Edit.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 3);
        QVERIFY(!QFileInfo::exists(session.databasePath()));
    }

    void startupWithATableMissingAFieldNamesIt() {
        ContactBookSession session(ContactBookSession::Data::WithoutPhone);
        const QStringList errors = session.sink.texts(MessageKind::Error);
        // The file itself opens here, so there is a single error from the table, unlike the two of
        // a missing file.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("phone"), qPrintable(errors.first()));
        QVERIFY(!Form1->ADOTable1.Active());
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
    }

    void startupWithDatabaseShowsAllContacts() {
        ContactBookSession session;
        QVERIFY(session.sink.messages.isEmpty());
        QCOMPARE(gridTitles(), QStringList({"First name", "Last name", "Address", "Phone"}));
        QAbstractItemModel* model = Form1->DBGrid1->model();
        // Applies the same rule as `gridTitles`: columns without a title are passed over, and the
        // titled ones must be 200 wide.
        for (int c = 0; c < model->columnCount(); ++c) {
            if (!model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty())
                QCOMPARE(Form1->DBGrid1->columnWidth(c), 200);
        }
        QCOMPARE(model->rowCount(), 6);
        QCOMPARE(visibleIds(), QList<int>({1, 2, 3, 4, 5, 6}));
        // The table's index counts from 0 and has to agree with the grid's current row, since the
        // dialogs work on the table's record.
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), 0);
        QCOMPARE(Form1->DBGrid1->currentIndex().row(), 0);
        QCOMPARE(QString::fromStdString(Form1->ADOTable1.FieldByName("firstname").AsString()), QString("Anna"));
    }

    void searchNarrowsTheRows_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("ids");
        // An empty search hides nothing; the sixth contact appears in this list but in few of the
        // others.
        QTest::newRow("nothing typed") << "" << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("umlaut") << "Müller" << QList<int>{1};
        // Upper and lower case have to match beyond ASCII too: "Ü" finds "ü". The row after this
        // one shows that "ue" is not treated as "ü".
        QTest::newRow("umlaut in capitals") << "MÜLLER" << QList<int>{1};
        QTest::newRow("spelled out") << "mueller" << QList<int>{5};
        QTest::newRow("quote") << "o'neil" << QList<int>{2};
        // If the quote ended the text, the rest would become a condition that is true for each
        // row. The empty list proves it was searched for literally.
        QTest::newRow("injection is just text") << "x') OR ('1'='1" << QList<int>{};
        QTest::newRow("ring above, other case") << "ÅNGSTRÖM" << QList<int>{3};
        QTest::newRow("phone") << "555-010" << QList<int>{1, 2, 3, 4, 5};
        // A blank is not trimmed away: it is searched for like other text and leaves out contact
        // 6.
        QTest::newRow("one blank") << " " << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("address only") << "station" << QList<int>{5};
        QTest::newRow("no match") << "zzz" << QList<int>{};
    }

    void searchNarrowsTheRows() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, ids);
        ContactBookSession session;
        Form1->Edit1->setText("5");  // so that "nothing typed" is a real change
        Form1->Edit1->setText(typed);
        QCOMPARE(visibleIds(), ids);
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), ids.size());
        // With no rows left there is no current record and the index is -1; otherwise the first
        // match becomes current.
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), ids.isEmpty() ? -1 : 0);
        QVERIFY(session.sink.messages.isEmpty());
    }

    void rejectedSearchKeepsEverything() {
        ContactBookSession session;
        Form1->Edit1->setText("555");
        selectId(3);
        // A percent sign in the middle is refused, while one at the end, as tried further down, is
        // accepted.
        Form1->Edit1->setText("a%b");
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QCOMPARE(visibleIds(), QList<int>({1, 2, 3, 4, 5}));
        // Contact 3 is the third of the five rows still shown, so index 2 proves that the refused
        // text moved neither rows nor selection.
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), 2);
        QCOMPARE(Form1->Edit1->text(), QString("a%b"));

        // The next change tries again.
        Form1->Edit1->setText("ström%");
        // Still one error in total, so the second text was accepted although the search before it
        // had failed.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QCOMPARE(visibleIds(), QList<int>({3}));
    }

    // A backup restored, or a copy a sync tool brings, put in the place of the open file.
    void aFileRenamedOverTheOpenOneShowsItsContactsWithTheSearchAndCurrentContactKept() {
        ContactBookSession session;
        Form1->Edit1->setText("555");
        selectId(4);
        QList<Contact> restored = sampleContacts();
        restored[1].phone = "555-0202";
        restored << Contact{"Nina", "Novak", "3 Mill Lane", "555-0107"};
        const QString other = QFileInfo(session.databasePath()).dir().filePath("restored.mdb");
        createDatabase(other, restored);
        execSql(other, "DELETE FROM Table1 WHERE ID = 3");
        QCOMPARE(std::rename(other.toLocal8Bit().constData(), session.databasePath().toLocal8Bit().constData()), 0);
        QTRY_COMPARE(visibleIds(), (QList<int>{1, 2, 4, 5, 7}));
        QCOMPARE(Form1->ADOTable1.FieldByName("ID").AsInteger(), 4);
        QCOMPARE(Form1->DBGrid1->currentIndex().row(), 2);
        QCOMPARE(std::string(Form1->ADOTable1.CellText(1, 4)), std::string("555-0202"));
        QVERIFY(session.sink.messages.isEmpty());
    }

    void longSearchTextIsKeptWhole() {
        ContactBookSession session;
        // 40003 characters, more than the 32767 a QLineEdit holds by default, so a box with the
        // default limit would cut off the end.
        const QString typed = QString(40000, u'a') + QStringLiteral("zzz");
        Form1->Edit1->setText(typed);
        QCOMPARE(Form1->Edit1->text().size(), typed.size());
        QCOMPARE(visibleIds(), QList<int>{});
        QVERIFY(session.sink.messages.isEmpty());
    }

    void clearingShowsAllWithFirstSelected() {
        ContactBookSession session;
        Form1->Edit1->setText("555");
        selectId(4);
        Form1->Edit1->clear();
        QCOMPARE(visibleIds(), QList<int>({1, 2, 3, 4, 5, 6}));
        // The current row was contact 4 at index 3; clearing the box does not keep it but returns
        // to the first row.
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), 0);
        QCOMPARE(Form1->DBGrid1->currentIndex().row(), 0);
    }

    void unchangedRowsStillSelectTheFirst() {
        ContactBookSession session;
        QTest::keyClicks(Form1->Edit1, "555");
        selectId(4);
        // "555" and "555-" match the same five contacts. The selection still has to go back to the
        // first, so the handler may not skip its work because the rows are equal.
        QTest::keyClicks(Form1->Edit1, "-");
        QCOMPARE(visibleIds(), QList<int>({1, 2, 3, 4, 5}));
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), 0);
        QCOMPARE(Form1->DBGrid1->currentIndex().row(), 0);
        QVERIFY(session.sink.messages.isEmpty());
    }

    void valueCallbackFillsTheFiveNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        const QVariant untouched = QStringLiteral("untouched");
        QTest::newRow("id") << "myid" << QVariant(3);
        QTest::newRow("id, capitals") << "MYID" << QVariant(3);
        QTest::newRow("first name") << "myfirstname" << QVariant("Zoë");
        QTest::newRow("first name, mixed") << "MyFirstName" << QVariant("Zoë");
        QTest::newRow("last name") << "MYLASTNAME" << QVariant("Ångström");
        QTest::newRow("address") << "myAddress" << QVariant("Strandvägen 4");
        QTest::newRow("phone") << "myphone" << QVariant("555-0103");
        // For a name the callback does not know, the value has to stay as the caller passed it.
        QTest::newRow("unknown") << "myemail" << untouched;
        QTest::newRow("field name itself") << "firstname" << untouched;
        // Case is ignored but blanks count, so "myid " is an unknown name.
        QTest::newRow("trailing blank") << "myid " << untouched;
    }

    void valueCallbackFillsTheFiveNames() {
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        ContactBookSession session;
        selectId(3);
        QVariant value = QStringLiteral("untouched");
        // Calls the report's handler directly, without producing a report, while contact 3 is the
        // current record.
        Form1->frxReport2GetValue(name, value);
        // The number may come back in another integer type than the int in the table, so both
        // sides are widened before comparing.
        if (expected.typeId() == QMetaType::Int)
            QCOMPARE(value.toLongLong(), expected.toLongLong());
        else
            QCOMPARE(value.toString(), expected.toString());
        QVERIFY(session.sink.messages.isEmpty());
    }

    void valueCallbackWithNoVisibleRow() {
        ContactBookSession session;
        Form1->Edit1->setText("zzz");
        QVariant id = QStringLiteral("untouched");
        QVariant phone = QStringLiteral("untouched");
        Form1->frxReport2GetValue("myid", id);
        Form1->frxReport2GetValue("myphone", phone);
        QCOMPARE(id.toLongLong(), 0);
        // Needed besides the line above: the text "untouched" also converts to the number 0, so
        // only this shows that the value was replaced.
        QVERIFY(id.toString() != "untouched");
        QCOMPARE(phone.toString(), QString());
    }
};

// The test class is declared in this source file, so its moc output has to be included here as
// well; without it the class's meta-object code would not be linked.
int main(int argc, char** argv) { return runContactBookTests<MainWindowTest>(argc, argv); }
#include "tst_MainWindow.moc"
