// The catalogue window and its dialog, driven through their real widgets.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <set>

#include "DarkPalette.h"
#include "LaunchTable.h"
#include "Messages.h"
#include "Publisher.h"
#include "ReadableColour.h"
#include "TApplication.h"
#include "TIconButton.h"
#include "TLinkLabel.h"
#include "UnnamedAccessibles.h"
#include "TStatusBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "UrlCatcher.h"

namespace {

// What one launch button should look like. col and row count from 1, icon is an index into Form1's
// ImageList1, and folder is relative to the program's own folder. The order of the entries matters
// as well: they are compared with launchTable() by index, they set the expected tab order, and
// tests pick entries 0, 1 and 11 by position.
struct Expected {
    int col, row;
    const char* caption;
    int icon;
    const char* folder;
};

// Typed from the catalogue's published launch table.
const Expected Catalogue[] = {
    {1, 1, "PNG splash screen", 0, "Demos/19/"},
    {1, 2, "Access database", 1, "Demos/1/"},
    {1, 3, "FastReport print preview", 37, "Demos/35/"},
    {1, 4, "Database printing", 3, "Demos/3/"},
    {1, 5, "Download a file", 11, "Demos/10/"},
    {1, 6, "Binary files and lists", 42, "Demos/13/"},
    {1, 7, "FastReport parameters", 37, "Demos/36/"},
    {1, 8, "Create PDF by code", 7, "Demos/7/"},
    {1, 9, "Components - button", 23, "Demos/Components/1/"},
    {1, 10, "Components - progress bar", 23, "Demos/Components/2/"},
    {1, 11, "Edits examples", 9, "Demos/8/"},
    {1, 12, "Database all in one", 4, "Demos/4/"},
    {1, 13, "Upload file to server", 12, "Demos/11/"},
    {1, 14, "Remote desktop example", 19, "Demos/20/"},
    {2, 1, "Indy TCP example - threads", 29, "Demos/27/"},
    {2, 2, "Indy TCP example - timer", 29, "Demos/28/"},
    {2, 3, "Indy sending files", 29, "Demos/30/"},
    {2, 4, "Indy UDP example", 29, "Demos/34/"},
    {2, 5, "Firemonkey\u2122 - 2D drawing", 20, "Demos/FM/1/"},
    {2, 6, "Firemonkey\u2122 - 2D selecting", 20, "Demos/FM/2/"},
    {2, 7, "Firemonkey\u2122 - 2D plane in 3D", 20, "Demos/FM/6/"},
    {2, 8, "Firemonkey\u2122 - database", 20, "Demos/FM/4/"},
    {2, 9, "Firemonkey\u2122 - camera rotation", 20, "Demos/FM/5/"},
    {2, 10, "Dialogs in Delphi", 21, "Demos/21/"},
    {2, 11, "Searching for files", 8, "Demos/12/"},
    {2, 12, "Invoices example", 16, "Demos/15/"},
    {2, 13, "PNG transparent form", 18, "Demos/18/"},
    {2, 14, "Threads example", 30, "Demos/29/"},
    {3, 1, "OpenGL 2D - line drawing", 22, "Demos/OpenGL/1/"},
    {3, 2, "OpenGL 2D - text", 22, "Demos/OpenGL/2/"},
    {3, 3, "OpenGL 2D - rectangle lines", 22, "Demos/OpenGL/4/"},
    {3, 4, "OpenGL 2D - triangles", 22, "Demos/OpenGL/5/"},
    {3, 5, "OpenGL 2D - angle", 22, "Demos/OpenGL/3/"},
    {3, 6, "OpenGL 2D - graphs", 22, "Demos/OpenGL/5.5/"},
    {3, 7, "OpenGL 3D - objects", 22, "Demos/OpenGL/6/"},
    {3, 8, "Binary reader", 40, "Demos/39/"},
    {3, 9, "Delphi DLL example", 31, "Demos/31/"},
    {3, 10, "Online currency converter", 36, "Demos/33/"},
    {3, 11, "Rave print preview ", 5, "Demos/5/"},
    {3, 12, "Status Bar example", 14, "Demos/14/"},
    {3, 13, "Calculated fields", 15, "Demos/16/"},
    {3, 14, "Rave report parameters", 6, "Demos/6/"},
    {4, 1, "Arrays, records", 28, "Demos/32/"},
    {4, 2, "Objects - Encapsulation", 28, "Demos/22/"},
    {4, 3, "Objects - Inheritance", 28, "Demos/23/"},
    {4, 4, "Objects - Polymorphism", 28, "Demos/24/"},
    {4, 5, "Objects - Polymorphism 2", 28, "Demos/25/"},
    {4, 6, "Objects - Properties", 28, "Demos/26/"},
    {4, 7, "Password generator", 17, "Demos/41/"},
    {4, 8, "Listview example", 38, "Demos/37/"},
    {4, 9, "Generic TList example", 39, "Demos/38/"},
    {4, 10, "Database filtering", 2, "Demos/2/"},
    {4, 11, "Direct2D intro", 41, "Demos/40/"},
    {4, 12, "Direct2D drawing", 41, "Demos/9/"},
    {4, 13, "Drag folder to ZIP", 43, "Demos/17/"},
};
// Left edges and tops of the launch buttons, indexed by col - 1 and row - 1. Rows are 33 apart, so
// row 14 lies at 68 + 13 * 33 = 497.
const int ColumnLeft[] = {8, 290, 573, 856};
const int RowTop[] = {68, 101, 134, 167, 200, 233, 266, 299, 332, 365, 398, 431, 464, 497};

// Follows the grid except for row 6 of column 1, which sits one pixel lower, at 234 instead of
// 233. The lookup needs the exact position, so the exception has to be kept here.
QPoint launchPos(const Expected& e) {
    const int top = (e.col == 1 && e.row == 6) ? 234 : RowTop[e.row - 1];
    return {ColumnLeft[e.col - 1], top};
}
// The Source button starts 199 to the right of its launch button and one pixel lower: {1, 6} has
// its launch button at (8, 234) and its Source button at (207, 235). Row 12 of column 2 is the
// exception, where both tops are 431.
QPoint sourcePos(const Expected& e) {
    const QPoint launch = launchPos(e);
    return launch + QPoint(199, (e.col == 2 && e.row == 12) ? 0 : 1);
}

// The caption alone does not identify a button, since 55 of them read "Source", so the position
// must match exactly too. It is relative to the button's parent. Returns null when nothing
// matches, which callers check before they use the result.
QPushButton* buttonAt(const QString& text, QPoint topLeft) {
    for (auto* b : Form1->findChildren<QPushButton*>())
        if (b->text() == text && b->pos() == topLeft) return b;
    return nullptr;
}
// The captions are read as UTF-8 because several hold a trademark sign, which lies outside ASCII.
QPushButton* launchButton(const Expected& e) { return buttonAt(QString::fromUtf8(e.caption), launchPos(e)); }
QPushButton* sourceButton(const Expected& e) { return buttonAt(QStringLiteral("Source"), sourcePos(e)); }

// The cast yields null both for a null button and for one of another class, so either simply
// counts as a mismatch.
bool hasMargins(QPushButton* button, int left, int top) {
    auto* b = qobject_cast<TIconButton*>(button);
    return b && b->iconLeftMargin() == left && b->iconTopMargin() == top;
}

// Both pictures are converted to one pixel format first, so the comparison is about their pixels
// and not about how each happens to be stored. A null icon is refused before that, which keeps two
// empty pictures from counting as equal.
bool sameIcon(const QIcon& icon, int index) {
    return !icon.isNull() && icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
                                 Form1->ImageList1.pixmap(index).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Collects messages in place of a box, so a failed launch cannot stop the test at a modal window.
// The caption is dropped; kind and text are what the launch test checks. Unlike the tests' other
// helpers it has to be installed with setMessageSink by its user.
struct RecordingSink final : MessageSink {
    QList<std::pair<MessageKind, QString>> shown;
    void show(MessageKind kind, const QString&, const QString& text) override { shown.append({kind, text}); }
};

// Counts key presses reaching one widget.
struct KeyCounter final : QObject {
    int escapes = 0;
    // Returning false passes the event on to the widget, so counting does not alter how the key is
    // handled.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++escapes;
        return false;
    }
};

// Runs `inside` once the dialog is up and modal, then makes sure it closes.
template <class F>
void whileDialogOpen(F inside, const std::function<void()>& open) {
    // The timer has to be set before open() is called, since open() blocks in the dialog's own
    // event loop, and that loop is what fires it. If the dialog does not become active in time,
    // inside is skipped; callers therefore start their result variables at values that fail their
    // later checks.
    QTimer::singleShot(0, Form2, [inside] {
        if (QTest::qWaitFor([] { return QApplication::activeModalWidget() == Form2 && Form2->isActiveWindow(); }))
            inside();
        // A failing QTRY check inside the callback returns from the callback alone. Closing here
        // still ends the dialog's loop, so open() returns and the test goes on to its own checks
        // instead of hanging.
        if (Form2->isVisible()) Form2->close();
    });
    open();
}

QStringList launchRecords(const QString& dir) {
    QFile file(dir + QStringLiteral("/launched.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void launchTableMatchesCatalogue_data();
    void launchTableMatchesCatalogue();
    void tabOrder();
    void cornerButtons();
    void windowFrames();
    void windowsOpenCentred();
    void keyboardJourney();
    void sourceAndAboutShowTheOneDialog();
    void escapeClosesFromEveryControl();
    void enterPressesOkAfterActivation();
    void orderLinksOpenTheOrderPage();
    void statusBarLinkFollowsPanelZero();
    void launchingStartsExamplesInTheirFolders();
    void artworkIsDrawnForTheScreen();
    void fitsTheScreen();
    void textReadsInAnyTheme_data();
    void textReadsInAnyTheme();
};

// One row for each entry, named after its caption so that a failure tells which button is wrong.
// Only the index travels through the row; the expected values stay in the table.
void CatalogueTest::launchTableMatchesCatalogue_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(Catalogue)); ++i) QTest::newRow(Catalogue[i].caption) << i;
}

void CatalogueTest::launchTableMatchesCatalogue() {
    QFETCH(int, index);
    const Expected& e = Catalogue[index];
    // The sizes are compared before the entry is fetched, so the index cannot run past the end of
    // launchTable(). It also catches an extra entry that no row would ask for.
    QCOMPARE(int(launchTable().size()), int(std::size(Catalogue)));
    const LaunchEntry& entry = launchTable()[index];
    QCOMPARE(QString::fromUtf8(entry.caption), QString::fromUtf8(e.caption));
    QCOMPARE(entry.icon, e.icon);
    QCOMPARE(QString::fromUtf8(entry.folder), QString::fromUtf8(e.folder));
    // The expected table has no column for the program name, so this merely makes sure there is
    // one; the launch test looks at two of them more closely.
    QVERIFY(std::strlen(entry.exeBase) > 0);

    QPushButton* launch = launchButton(e);
    QVERIFY2(launch, "no launch button with this caption at its place");
    QCOMPARE(launch->size(), QSize(193, 27));
    QVERIFY(sameIcon(launch->icon(), e.icon));
    QVERIFY(hasMargins(launch, 5, 1));
    // isVisibleTo asks whether the button would be seen if Form1 were shown, so the check also
    // holds while the form is still hidden.
    QVERIFY(launch->isVisibleTo(Form1));

    QPushButton* source = sourceButton(e);
    QVERIFY2(source, "no Source button at its place");
    QCOMPARE(source->size(), QSize(67, 25));
    // The Source buttons share icon 25, and their margins of 4 and 2 differ from the 5 and 1 of
    // the launch buttons.
    QVERIFY(sameIcon(source->icon(), 25));
    QVERIFY(hasMargins(source, 4, 2));
}

// The expected order is the 55 launch buttons, then the Source buttons, About and Exit. The Source
// button beside "Binary reader" is out of line and comes last of all, which is why it is held back
// in the loop: 55 + 54 + 2 + 1 = 112.
void CatalogueTest::tabOrder() {
    std::vector<QWidget*> expected;
    for (const Expected& e : Catalogue) expected.push_back(launchButton(e));
    QPushButton* besideBinaryReader = nullptr;
    for (const Expected& e : Catalogue) {
        if (std::strcmp(e.caption, "Binary reader") == 0)
            besideBinaryReader = sourceButton(e);
        else
            expected.push_back(sourceButton(e));
    }
    expected.push_back(buttonAt(QStringLiteral("About"), {982, 498}));
    expected.push_back(buttonAt(QStringLiteral("Exit"), {1055, 498}));
    expected.push_back(besideBinaryReader);
    QCOMPARE(int(expected.size()), 112);
    // A button that was not found is null. This has to be ruled out before the walk, which starts
    // by calling into the first entry.
    QVERIFY(std::find(expected.begin(), expected.end(), nullptr) == expected.end());

    // Walk the focus chain through the buttons, from the first one round.
    std::vector<QWidget*> chain{expected.front()};
    // The focus chain is a ring through the widgets of the window, so the walk ends when it is
    // back at its start. Widgets that are not push buttons, such as the order link, are passed
    // over here; keyboardJourney covers the link.
    for (QWidget* w = expected.front()->nextInFocusChain(); w != expected.front(); w = w->nextInFocusChain())
        if (qobject_cast<QPushButton*>(w)) chain.push_back(w);
    // Equal lengths make it valid to index expected with positions of chain in the loop below.
    QCOMPARE(chain.size(), expected.size());
    for (size_t i = 0; i < chain.size(); ++i)
        QVERIFY2(chain[i] == expected[i],
                 qPrintable(QStringLiteral("tab %1 is %2").arg(i).arg(static_cast<QPushButton*>(chain[i])->text())));
}

void CatalogueTest::cornerButtons() {
    struct Corner {
        const char* caption;
        QPoint pos;
        int icon;
    };
    // These two are found by fixed positions outside the grid, and their margins of 4 and 1 match
    // neither the launch nor the Source buttons.
    for (const Corner& c : {Corner{"About", {982, 498}, 24}, Corner{"Exit", {1055, 498}, 27}}) {
        QPushButton* b = buttonAt(QString::fromUtf8(c.caption), c.pos);
        QVERIFY2(b, c.caption);
        QCOMPARE(b->size(), QSize(67, 25));
        QVERIFY(sameIcon(b->icon(), c.icon));
        QVERIFY(hasMargins(b, 4, 1));
    }
    QCOMPARE(Form1->ImageList1.Count(), 44);
    // Every icon of the strip is its own picture.
    std::set<QByteArray> distinct;
    // The raw bytes of each picture go into a set, which drops duplicates, so two equal icons
    // would leave fewer than 44. In a format of four bytes per pixel the rows have no padding, so
    // the bytes hold nothing but the picture.
    for (int i = 0; i < 44; ++i) {
        QImage image = Form1->ImageList1.pixmap(i).toImage().convertToFormat(QImage::Format_ARGB32);
        distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    QCOMPARE(int(distinct.size()), 44);
}

// Run again with QT_SCALE_FACTOR set (see CMakeLists): the banner and each
// button's icon are drawn at the screen's pixel density, never enlarged.
void CatalogueTest::artworkIsDrawnForTheScreen() {
    const qreal ratio = Form1->devicePixelRatio();
    const QPixmap banner = Form1->Image1->pixmap();
    QCOMPARE(banner.devicePixelRatio(), ratio);
    // The banner's size is stated twice, in logical units and in real pixels. At ratio 2 the
    // logical 1134 x 45 must be backed by 2268 x 90 pixels; a picture of 1134 x 45 merely
    // stretched to fit would fail.
    QCOMPARE(banner.deviceIndependentSize().toSize(), QSize(1134, 45));
    QCOMPARE(banner.size(), (QSizeF(1134, 45) * ratio).toSize());
    if (ratio != 2.0) QSKIP("the drawn icons are compared pixel for pixel at ratio 2");

    // "Database all in one" (icon 4): every opaque pixel of the icon, drawn
    // for ratio 2, is on the button as it is.
    QPushButton* launch = launchButton(Catalogue[11]);
    QVERIFY(launch);
    const QPixmap grab = launch->grab();
    QCOMPARE(grab.devicePixelRatio(), ratio);
    const QRect area = static_cast<TIconButton*>(launch)->iconRect();
    // iconRect is in logical units while copy works on the pixels of the grabbed image, hence the
    // factor 2 on both corner and size.
    const QImage shown =
        grab.toImage().copy(QRect(area.topLeft() * 2, area.size() * 2)).convertToFormat(QImage::Format_ARGB32);
    const QImage icon = Form1->ImageList1.pixmap(4, ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    // The loops below read 32 x 32 pixels, so the size must be certain first: a 16 x 16 icon at
    // ratio 2.
    QCOMPARE(icon.size(), QSize(32, 32));
    // Only fully opaque pixels can be compared, because translucent ones are blended with the
    // button's face. They are counted so that an empty or mostly transparent icon cannot pass
    // without a real comparison.
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ++opaque;
                QCOMPARE(shown.pixel(x, y), icon.pixel(x, y));
            }
    QVERIFY(opaque > 100);
}

void CatalogueTest::windowFrames() {
    QCOMPARE(Form1->windowTitle(), Publisher::WebDomain + QStringLiteral(" collection - Demo"));
    QCOMPARE(Form1->minimumSize(), QSize(1130, 554));
    QCOMPARE(Form1->maximumSize(), QSize(1130, 554));
    const Qt::WindowFlags flags = Form1->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));

    QCOMPARE(Form2->windowTitle(),
             QStringLiteral("Collection of Delphi examples and applications - ") + Publisher::WebDomain);
    QCOMPARE(Form2->minimumSize(), QSize(382, 289));
    QCOMPARE(Form2->maximumSize(), QSize(382, 289));
    QVERIFY(!Form2->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!Form2->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QWidget* first = Form2->nextInFocusChain();
    while (first != Form2 && !(first->focusPolicy() & Qt::TabFocus)) first = first->nextInFocusChain();
    QCOMPARE(first, static_cast<QWidget*>(Form2->Button1));  // OK is tab 0

    // Assistive technology sees both as windows with their captions.
    for (auto [window, role] : {std::pair<QWidget*, QAccessible::Role>{Form1, QAccessible::Window},
                                std::pair<QWidget*, QAccessible::Role>{Form2, QAccessible::Dialog}}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
        QVERIFY(face);
        QCOMPARE(face->role(), role);
        QCOMPARE(face->text(QAccessible::Name), window->windowTitle());
    }
    // The About-and-order dialog's images and panel are named for a screen reader too.
    QCOMPARE(unnamedAccessibles(Form2), QStringList());
    QCOMPARE(Form2->Label2->text(), QStringLiteral("Tuvrenna collection of Delphi examples and applications. "
                                                   "All the examples on our website in a single collection."));
}

void CatalogueTest::windowsOpenCentred() {
    // Distance between the middle of the window, frame included, and the middle of the free screen
    // area, as the horizontal plus the vertical offset. The tests accept up to 2, since halving
    // whole pixel sizes can shift either direction by a pixel.
    auto offCentre = [](QWidget* w) {
        const QPoint d = w->frameGeometry().center() - w->screen()->availableGeometry().center();
        return d.manhattanLength();
    };
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QVERIFY2(offCentre(Form1) <= 2, qPrintable(QString::number(offCentre(Form1))));
    // No distance is negative, so -1 still standing at the end shows that the dialog was never
    // measured.
    int dialogOffCentre = -1;
    whileDialogOpen([&] { dialogOffCentre = offCentre(Form2); }, [] { Form2->exec(); });
    QVERIFY2(dialogOffCentre >= 0 && dialogOffCentre <= 2, qPrintable(QString::number(dialogOffCentre)));
}

// Keyboard only, from start-up: the first example has the focus and Enter
// starts it; Tab and Shift+Tab walk every button and the order link once each,
// one the reverse of the other; Space on the focused link opens the order page.
// In the dialog the link is one stop between OK and OK.
void CatalogueTest::keyboardJourney() {
    const QString splashDir = QCoreApplication::applicationDirPath() + QStringLiteral("/Demos/19");
    // Earlier runs may have left records in the folder, so the launch is recognised by one more
    // record and not by a total.
    const qsizetype launchedBefore = launchRecords(splashDir).size();
    UrlCatcher catcher(QStringLiteral("https"));
    // Sends the key to whatever has the focus at that moment and returns the widget that has it
    // afterwards. A window of this program must be active, or there would be no focus widget to
    // press the key on.
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        return QApplication::focusWidget();
    };

    // A form of its own, so the focus is where it is at start-up, whatever earlier tests did to
    // Form1.
    TForm1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton* first = window.LaunchButtons.front();
    QCOMPARE(first->text(), QStringLiteral("PNG splash screen"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
    QTest::keyClick(first, Qt::Key_Return);
    // The example runs as a separate process and writes its record some time after the key press,
    // so the count is polled.
    QTRY_COMPARE(launchRecords(splashDir).size(), launchedBefore + 1);

    // There are 113 stops, 112 buttons and the order link, so 113 presses lead back to the start.
    // Each list has 114 entries, with the first button at both ends.
    std::vector<QWidget*> forward{first}, backward{first};
    for (int i = 0; i < 113; ++i) forward.push_back(press(Qt::Key_Tab));
    for (int i = 0; i < 113; ++i) backward.push_back(press(Qt::Key_Backtab, Qt::ShiftModifier));
    QCOMPARE(forward.back(), static_cast<QWidget*>(first));
    QCOMPARE(std::set<QWidget*>(forward.begin(), forward.end()).size(), size_t(113));
    QCOMPARE(forward[112], static_cast<QWidget*>(window.LinkLabel1));  // the status bar comes last
    // Going forward gives 1, 2, ... 113, 1 and going back gives 1, 113, ... 2, 1. Reversed, the
    // second list must equal the first exactly.
    std::reverse(backward.begin(), backward.end());
    QVERIFY(backward == forward);

    // One step back from the first button wraps round to the last stop, the link, where Space is
    // then tried.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.LinkLabel1));
    press(Qt::Key_Space);
    window.close();

    QList<QWidget*> dialogStops;
    whileDialogOpen(
        [&] {
            QTRY_VERIFY(QApplication::focusWidget() == Form2->Button1);
            // With the focus on OK, Tab goes to the link, Tab again returns to OK, and Shift+Tab
            // leads to the link once more, which leaves the focus there for Enter.
            dialogStops << press(Qt::Key_Tab) << press(Qt::Key_Tab) << press(Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClick(Form2->LinkLabel3, Qt::Key_Return);
            // The dialog itself is noted as a last entry if it is still open, so a link that
            // closed the dialog would show up as null in the comparison.
            dialogStops << (Form2->isVisible() ? Form2 : nullptr);
        },
        [] { Form2->exec(); });
    QCOMPARE(dialogStops, (QList<QWidget*>{Form2->LinkLabel3, Form2->Button1, Form2->LinkLabel3, Form2}));
    // The first address comes from Space in the main window, the second from Enter in the dialog.
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(Publisher::OrderPage), QUrl(Publisher::OrderPage)}));
}

void CatalogueTest::sourceAndAboutShowTheOneDialog() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // About and the 55 Source buttons, 56 openers in all, are expected to bring up the same dialog
    // object.
    std::vector<QPushButton*> openers{buttonAt(QStringLiteral("About"), {982, 498})};
    for (const Expected& e : Catalogue) openers.push_back(sourceButton(e));

    for (QPushButton* opener : openers) {
        QVERIFY(opener);
        QWidget* modal = nullptr;
        QWidget* focus = nullptr;
        QPoint pos;
        whileDialogOpen(
            [&] {
                modal = QApplication::activeModalWidget();
                QTRY_VERIFY(Form2->focusWidget() == Form2->Button1);
                focus = Form2->focusWidget();
                pos = Form2->pos();
                // The next opener meets a dialog whose focus was left on a label. The check for
                // Button1 above therefore proves that each opening puts the focus back on OK, and
                // not just that it once started there.
                Form2->Label2->setFocus();  // leave it in another state on purpose
            },
            [&] { opener->click(); });
        QCOMPARE(modal, static_cast<QWidget*>(Form2));
        QCOMPARE(focus, static_cast<QWidget*>(Form2->Button1));
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->isVisible());
    }
}

void CatalogueTest::escapeClosesFromEveryControl() {
    QList<QWidget*> focusable;
    // The dialog is hidden while the list is built, so visibility is asked relative to it. Plain
    // isVisible would be false for each control and leave the list empty.
    for (QWidget* w : Form2->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(Form2)) focusable.append(w);
    // Makes sure the search found something, since an empty list would let the loop below pass
    // without a single key press.
    QVERIFY(focusable.contains(Form2->Button1));

    for (QWidget* control : focusable) {
        // A new counter for each control, so the expected count is 1 every time.
        KeyCounter counter;
        control->installEventFilter(&counter);
        bool closed = false;
        whileDialogOpen(
            [&] {
                control->setFocus();
                QTRY_VERIFY(QApplication::focusWidget() == control);
                QTest::keyClick(control, Qt::Key_Escape);
                closed = !Form2->isVisible();
            },
            [] { Form2->exec(); });
        control->removeEventFilter(&counter);
        QVERIFY2(closed, qPrintable(control->objectName()));
        QCOMPARE(counter.escapes, 1);  // the control still got the key
    }
}

void CatalogueTest::enterPressesOkAfterActivation() {
    // The dialog being closed does not tell how it came about. The spy adds that OK was really
    // clicked, exactly once.
    QSignalSpy okClicks(Form2->Button1, &QPushButton::clicked);
    bool closed = false;
    whileDialogOpen(
        [&] {
            QTRY_VERIFY(QApplication::focusWidget() == Form2->Button1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            closed = !Form2->isVisible();
        },
        [] { Form2->exec(); });
    QVERIFY(closed);
    QCOMPARE(okClicks.count(), 1);
}

void CatalogueTest::orderLinksOpenTheOrderPage() {
    UrlCatcher catcher(QStringLiteral("https"));
    bool stillOpen = false;
    whileDialogOpen(
        [&] {
            // The signal is emitted directly, so this test covers what happens once a link is
            // activated; keyboardJourney covers activating it by key.
            emit Form2->LinkLabel3->linkActivated(Publisher::OrderPage);
            // Read inside the callback, because whileDialogOpen closes the dialog afterwards in
            // any case.
            stillOpen = Form2->isVisible();
        },
        [] { Form2->exec(); });
    emit Form1->LinkLabel1->linkActivated(Publisher::OrderPage);

    QVERIFY(stillOpen);
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(Publisher::OrderPage), QUrl(Publisher::OrderPage)}));
    QVERIFY(Form1->LinkLabel1->text().contains(QStringLiteral(">Order Now<")));
    QVERIFY(Form2->LinkLabel3->text().contains(QStringLiteral(">Order Now<")));
}

void CatalogueTest::statusBarLinkFollowsPanelZero() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    TLinkLabel* link = Form1->LinkLabel1;
    QCOMPARE(link->parentWidget(), static_cast<QWidget*>(Form1->StatusBar1));
    QCOMPARE(link->size(), QSize(56, 17));
    // The link is a child of the status bar, so its place is given in the bar's coordinates: 8 to
    // the right of the left edge of panel 0.
    const QPoint home = Form1->StatusBar1->panelRect(0).topLeft() + QPoint(8, 0);
    QTRY_COMPARE(link->pos(), home);

    link->move(300, 0);
    // The link was moved away by hand, and painting the bar must bring it back. repaint paints
    // before it returns, so the position can be compared at once.
    Form1->StatusBar1->repaint();
    QCOMPARE(link->pos(), home);

    link->move(0, 5);
    // update merely schedules a paint for a later turn of the event loop, so here the position is
    // polled.
    Form1->StatusBar1->update();
    QTRY_COMPARE(link->pos(), home);
}

void CatalogueTest::launchingStartsExamplesInTheirFolders() {
    const QString base = QCoreApplication::applicationDirPath() + u'/';
    QVERIFY(QDir::currentPath() + u'/' != base);  // launching must ignore the working directory
    const QString splashDir = base + QStringLiteral("Demos/19");
    // Removes records of earlier tests and runs, so the counts below start from zero and the check
    // of each record sees just the launches made here.
    QFile::remove(splashDir + QStringLiteral("/launched.txt"));
    RecordingSink sink;
    MessageSink* previous = setMessageSink(&sink);

    QPushButton* splash = launchButton(Catalogue[0]);
    QPushButton* missing = launchButton(Catalogue[1]);  // nothing installed in Demos/1
    splash->click();
    splash->click();
    // Two presses in a row must give two processes; both write their line on their own time, hence
    // the polling.
    QTRY_COMPARE(launchRecords(splashDir).size(), 2);
    QVERIFY(sink.shown.isEmpty());

    missing->click();
    // Compared without waiting, so the failure has to be reported before click() returns.
    QCOMPARE(sink.shown.size(), 1);
    QCOMPARE(sink.shown[0].first, MessageKind::Error);
    // The message must name the full path of the program that could not be started, built from the
    // program's own folder and not from the working directory.
    QVERIFY2(sink.shown[0].second.contains(base + QStringLiteral("Demos/1/AccessDatabase")),
             qPrintable(sink.shown[0].second));

    // A failed launch must not spoil the next one: the third record has to arrive after the error.
    splash->click();
    QTRY_COMPARE(launchRecords(splashDir).size(), 3);
    setMessageSink(previous);

    QSet<QString> pids;
    for (const QString& record : launchRecords(splashDir)) {
        QVERIFY2(record.contains(QStringLiteral(" args=0 ")), qPrintable(record));
        QVERIFY2(record.endsWith(QStringLiteral(" cwd=") + splashDir), qPrintable(record));
        // The first field of a record is its pid, and the set keeps equal ones once, so three
        // entries mean three different processes.
        pids.insert(record.section(u' ', 0, 0));
    }
    QCOMPARE(pids.size(), 3);  // every press is a process of its own
}

// Run again on a 1366 x 768 screen at scale 1 and 1.25 (see CMakeLists).
// Where the window fits it keeps its size and has nothing to scroll; where it
// does not, it fits the screen's free area and every stop Tab reaches is
// scrolled fully into view.
void CatalogueTest::fitsTheScreen() {
    TForm1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();  // also without a window manager
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QRect free = window.screen()->availableGeometry();
    // What the window's frame adds around its contents; without a window manager this may be zero.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    // The contents need 1130 x 554 plus the frame. A screen of 1366 x 768 is wide enough at scale
    // 1, but at 1.25 it offers only about 1092 logical units across, so the window must adapt
    // there.
    const bool fits = free.width() >= 1130 + frame.width() && free.height() >= 554 + frame.height();
    QTRY_VERIFY2(free.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(window.frameGeometry().x())
                                                                       .arg(window.frameGeometry().y())
                                                                       .arg(window.frameGeometry().width())
                                                                       .arg(window.frameGeometry().height())));
    auto* area = window.findChild<QScrollArea*>();
    if (fits) {
        QCOMPARE(window.size(), QSize(1130, 554));
        // When there is room the form has no scroll area at all, and its buttons are direct
        // children of the window.
        QVERIFY(!area);
        QCOMPARE(window.LaunchButtons.front()->parentWidget(), static_cast<QWidget*>(&window));
        return;
    }
    QVERIFY(area);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.LaunchButtons.front()));
    std::set<QWidget*> reached;
    for (int i = 0; i < 113; ++i) {
        QWidget* focused = QApplication::focusWidget();
        // The focused widget's rectangle in the coordinates of the visible part of the scroll
        // area. It must lie wholly inside, so a stop that is partly cut off fails.
        const QRect place(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size());
        QVERIFY2(area->viewport()->rect().contains(place), qPrintable(focused->objectName()));
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(reached.size(), size_t(113));  // 55 + 55 buttons, About, Exit, the order link
}

void CatalogueTest::textReadsInAnyTheme_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The gray headings and notices read at WCAG's 4.5:1 on what they are drawn
// on, and the About dialog's white panel keeps dark text and link on a dark
// theme too.
void CatalogueTest::textReadsInAnyTheme() {
    QFETCH(bool, dark);
    std::optional<DarkPalette> theme;
    if (dark) theme.emplace();
    {
        TForm1 catalogue;
        TForm2 about;
        int gray = 0;
        for (QWidget* window : {static_cast<QWidget*>(&catalogue), static_cast<QWidget*>(&about)}) {
            for (QLabel* label : window->findChildren<QLabel*>()) {
                const QColor under = label->parentWidget()->palette().color(QPalette::Window);
                const double ratio = contrastRatio(label->palette().color(QPalette::WindowText), under);
                QVERIFY2(ratio >= 4.5,
                         qPrintable(window->objectName() + "/" + label->objectName() + ": " + QString::number(ratio)));
                gray += label->property("grayText").toBool();
            }
        }
        QCOMPARE(gray, 10);
        const QPalette panel = about.Panel1->palette();
        QVERIFY(contrastRatio(panel.color(QPalette::Link), panel.color(QPalette::Window)) >= 4.5);
    }
}

// The application object comes first because the forms are widgets and need it. Form1 is created
// before Form2, and both must exist before the tests start, as these use them without checking.
// The application's Run is not called: the tests handle events themselves through Qt Test's waits
// and the dialog's own loop.
int main(int argc, char** argv) {
    TApplication application(argc, argv);
    Application->Initialize();
    Application->setTitle(QStringLiteral("Tuvrenna Collection of Delphi examples and applications"));
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    CatalogueTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_catalogue.moc"
