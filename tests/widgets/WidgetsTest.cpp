/*
 * Tests custom Qt widgets and an image list by painting them to images, sending them real key and
 * mouse events and recording their signals. Each test builds its own objects on the stack, so no
 * state passes from one test to another, and files needed for loading are written to a temporary
 * directory first. Table-driven tests take their inputs from the slot of the same name ending in
 * _data, through QFETCH. Checks on drawing read single pixels or the bounding box of matching
 * pixels, so they depend on exact coordinates.
 */
#include "TIconButton.h"
#include "TImageList.h"
#include "TLinkLabel.h"
#include "TStatusBar.h"

#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Bounding box of the pixels for which `match` holds.
template <class Match>
QRect boxOf(const QImage& image, Match match) {
    // Starts as a null rectangle, which |= replaces with the first matching pixel. With no match
    // it stays invalid, so callers can use isValid() to ask whether anything was found.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// The limits allow small rounding differences but reject blends: red mixed half with white has
// green and blue near 128 and does not count.
bool isPureRed(const QColor& c) { return c.red() > 240 && c.green() < 20 && c.blue() < 20; }

QPixmap solid(QColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

}  // namespace

// QtTest finds the private slots through the meta-object and runs them in declaration order. A
// slot ending in _data is not a test itself; it fills the table for the slot it is named after,
// which then runs once per row.
class WidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void statusBarRaisesDrawPanelForEveryPanelOnEveryPaint();
    void statusBarOwnerCanPlaceAChildInAPanel();
    void linkLabelClickRaisesLinkClickWithTheTarget();
    void linkLabelIsOneVisibleTabStopEachWay();
    void linkLabelKeysActivateTheLink_data();
    void linkLabelKeysActivateTheLink();
    void imageListCutsStrips_data();
    void imageListCutsStrips();
    void imageListRejectsUnreadableFiles();
    void imageListDrawsSvgIconsForTheDevicePixelRatio_data();
    void imageListDrawsSvgIconsForTheDevicePixelRatio();
    void iconButtonPlacesIconByMargins_data();
    void iconButtonPlacesIconByMargins();
};

void WidgetsTest::statusBarRaisesDrawPanelForEveryPanelOnEveryPaint() {
    TStatusBar bar;
    bar.setGeometry(0, 0, 1130, 19);
    bar.setPanelWidths({75, 90});
    QSignalSpy spy(&bar, &TStatusBar::DrawPanel);
    // grab() paints the widget at once, even though it was never shown, so no event loop is
    // needed. Two paints of two panels give the four signals expected below.
    bar.grab();
    bar.grab();
    QCOMPARE(spy.count(), 4);
    for (int i = 0; i < spy.count(); ++i) {
        const int index = spy.at(i).at(0).toInt();
        const QRect rect = spy.at(i).at(1).toRect();
        // Panels must be announced left to right within each paint, so the recorded indexes run 0,
        // 1, 0, 1.
        QCOMPARE(index, i % 2);
        QCOMPARE(rect, bar.panelRect(index));
    }
    const QRect first = bar.panelRect(0), second = bar.panelRect(1);
    QCOMPARE(bar.panelCount(), 2);
    // Each panel lies inside its own fixed span, below the top border.
    QVERIFY(first.left() >= 0 && first.right() < 75);
    // QRect::right() is the last column inside the rectangle, so the second span covers columns 75
    // to 164, as 75 + 90 = 165.
    QVERIFY(second.left() >= 75 && second.right() < 165);
    // Lets a panel lose at most 5 pixels of its fixed width to borders and gaps.
    QVERIFY(first.width() >= 70 && second.width() >= 85);
    QCOMPARE(first.top(), second.top());
    QVERIFY(first.top() > 0 && first.bottom() < 19);
    // Index 2 is one past the last panel and must yield an invalid rectangle.
    QVERIFY(!bar.panelRect(2).isValid());
}

void WidgetsTest::statusBarOwnerCanPlaceAChildInAPanel() {
    TStatusBar bar;
    bar.setGeometry(0, 0, 400, 19);
    bar.setPanelWidths({75, 90});
    TLinkLabel link(&bar);
    link.setGeometry(200, 0, 56, 17);
    // Using link as the context object ends the connection when link is destroyed, which happens
    // before bar because link was declared later.
    QObject::connect(&bar, &TStatusBar::DrawPanel, &link, [&](int index, const QRect& rect) {
        if (index == 0) link.move(rect.left() + 8, rect.top());
    });
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The move happens inside a paint, so the check retries while events are processed instead of
    // comparing once.
    QTRY_COMPARE(link.pos(), bar.panelRect(0).topLeft() + QPoint(8, 0));
}

void WidgetsTest::linkLabelClickRaisesLinkClickWithTheTarget() {
    TLinkLabel label;
    // The address is escaped as HTML; the signal must carry it decoded, with &amp; turned into a
    // plain &.
    label.setCaption(QStringLiteral("<a href=\"https://order.example/now?a=1&amp;b=2\">Order Now</a>"));
    // At its size hint the label fits its caption, so the click at the centre lands on the link
    // text.
    label.resize(label.sizeHint());
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QSignalSpy spy(&label, &TLinkLabel::LinkClick);
    QTest::mouseClick(&label, Qt::LeftButton, {}, label.rect().center());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("https://order.example/now?a=1&b=2"));
}

void WidgetsTest::linkLabelIsOneVisibleTabStopEachWay() {
    QWidget window;
    // Creation order sets the tab order: first, last, link. It is a ring, so Shift+Tab from first
    // goes to link.
    auto* first = new QPushButton(QStringLiteral("First"), &window);
    auto* last = new QPushButton(QStringLiteral("Last"), &window);
    auto* link = new TLinkLabel(&window);
    first->setGeometry(10, 10, 75, 25);
    last->setGeometry(100, 10, 75, 25);
    link->setGeometry(10, 50, 86, 17);
    link->setCaption(QStringLiteral("<a href=\"https://order.example/\">Buy Source Code</a>"));
    window.resize(200, 80);
    window.show();
    // Keyboard focus is only given inside an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);

    // Sends the key to whichever widget has focus now and returns the one that has it afterwards,
    // so each call continues from the last.
    auto press = [](int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        return QApplication::focusWidget();
    };
    // Five steps back pass the start of the ring twice, which would reveal a second, hidden stop
    // on the link. The walk ends on last, where the forward walk begins.
    for (QWidget* expected : {static_cast<QWidget*>(link), static_cast<QWidget*>(last), static_cast<QWidget*>(first),
                              static_cast<QWidget*>(link), static_cast<QWidget*>(last)})
        QCOMPARE(press(Qt::Key_Backtab, Qt::ShiftModifier), expected);
    for (QWidget* expected : {static_cast<QWidget*>(link), static_cast<QWidget*>(first), static_cast<QWidget*>(last),
                              static_cast<QWidget*>(link)})
        QCOMPARE(press(Qt::Key_Tab, Qt::NoModifier), expected);

    // The focus shows on the link itself.
    const QImage focused = link->grab().toImage();
    // The forward walk ended on link, so the image above shows it focused. Moving focus away
    // leaves focus as the difference between the two images.
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QVERIFY(link->grab().toImage() != focused);
}

void WidgetsTest::linkLabelKeysActivateTheLink_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::addRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    // Keypad keys arrive with KeypadModifier set, so a check for no modifiers at all would miss
    // this key.
    QTest::addRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::addRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    // O is also the first letter of the caption, and typing it must not act as a shortcut.
    QTest::addRow("letter") << int(Qt::Key_O) << int(Qt::NoModifier) << 0;
    QTest::addRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
}

void WidgetsTest::linkLabelKeysActivateTheLink() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    TLinkLabel label;
    label.setCaption(QStringLiteral("<a href=\"https://order.example/now?a=1&amp;b=2\">Order Now</a>"));
    // Stops the test before any key is sent if the label would open the address itself.
    QVERIFY(!label.openExternalLinks());
    label.show();
    QVERIFY(QTest::qWaitForWindowActive(&label));
    label.setFocus();
    QSignalSpy spy(&label, &TLinkLabel::LinkClick);
    QTest::keyClick(&label, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spy.count(), clicks);
    // The signal is read only when one is expected, since the spy's list is empty otherwise.
    if (clicks) QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("https://order.example/now?a=1&b=2"));
}

void WidgetsTest::imageListCutsStrips_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addRow("png") << QStringLiteral("png");
    QTest::addRow("svg") << QStringLiteral("svg");
}

void WidgetsTest::imageListCutsStrips() {
    QFETCH(QString, suffix);
    const QList<QColor> colors{Qt::red, Qt::green, Qt::blue};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.") + suffix);
    if (suffix == QStringLiteral("png")) {
        // A new QImage has undefined contents; the three 16-pixel squares cover all 48 columns.
        QImage strip(48, 16, QImage::Format_ARGB32);
        QPainter painter(&strip);
        for (int i = 0; i < colors.size(); ++i) painter.fillRect(i * 16, 0, 16, 16, colors[i]);
        // Painting must be finished before the image is saved.
        painter.end();
        QVERIFY(strip.save(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The nominal size of 96 by 32 is twice the viewBox, yet the icons must still come out 16
        // by 16, as for the PNG.
        QString svg =
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='96' height='32' viewBox='0 0 48 16'>");
        for (int i = 0; i < colors.size(); ++i)
            svg += QStringLiteral("<rect x='%1' y='0' width='16' height='16' fill='%2'/>")
                       .arg(i * 16)
                       .arg(colors[i].name());
        // The file is flushed and closed when it goes out of scope at the end of this block,
        // before the strip is loaded.
        file.write((svg + QStringLiteral("</svg>")).toUtf8());
    }
    TImageList list;
    QVERIFY(list.loadStrip(path));
    QCOMPARE(list.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const QImage image = list.pixmap(i).toImage();
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(image.pixelColor(8, 8), colors[i]);
        QVERIFY(!list.icon(i).isNull());
    }
    // Indexes just outside 0 to 2 on either side must give null results.
    QVERIFY(list.pixmap(3).isNull());
    QVERIFY(list.icon(-1).isNull());
}

void WidgetsTest::imageListRejectsUnreadableFiles() {
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.svg")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    // Closing writes the buffered text to disk, so loading meets a file that exists but cannot be
    // parsed.
    junk.close();
    TImageList list;
    QVERIFY(!list.loadStrip(dir.filePath(QStringLiteral("missing.png"))));
    QVERIFY(!list.loadStrip(junk.fileName()));
    QCOMPARE(list.Count(), 0);
}

void WidgetsTest::imageListDrawsSvgIconsForTheDevicePixelRatio_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addRow("1") << 1.0;
    QTest::addRow("1.25") << 1.25;
    QTest::addRow("1.5") << 1.5;
    QTest::addRow("2") << 2.0;
}

// Icon 1 of the strip: black left half, white right half with a black line
// half an icon pixel thick. Drawn for the device, the half edge falls on a
// pixel border at every ratio and at 2 the thin line is one clean pixel row;
// an enlarged 16 px bitmap would blur both.
void WidgetsTest::imageListDrawsSvgIconsForTheDevicePixelRatio() {
    QFETCH(qreal, ratio);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("strip.svg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='16' viewBox='0 0 32 16'>"
        "<rect x='0' y='0' width='16' height='16' fill='red'/>"
        "<rect x='16' y='0' width='8' height='16' fill='black'/>"
        "<rect x='24' y='0' width='8' height='16' fill='white'/>"
        "<rect x='24' y='4' width='8' height='0.5' fill='black'/></svg>");
    file.close();
    TImageList list;
    QVERIFY(list.loadStrip(file.fileName()));
    QCOMPARE(list.Count(), 2);

    // Each ratio gives whole numbers: 1.25 makes 20 pixels with the edge at 10, and 1.5 makes 24
    // with the edge at 12.
    const int pixels = qRound(16 * ratio);
    const int edge = qRound(8 * ratio);
    // The icon and the direct pixmap must both be drawn for the device.
    for (const QPixmap& pixmap : {list.icon(1).pixmap(QSize(16, 16), ratio), list.pixmap(1, ratio)}) {
        QCOMPARE(pixmap.size(), QSize(pixels, pixels));
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage();
        // The bottom row lies clear of the thin line, so only the half edge is tested there.
        const int y = pixels - 1;
        QCOMPARE(image.pixelColor(edge - 1, y), QColor(Qt::black));
        QCOMPARE(image.pixelColor(edge, y), QColor(Qt::white));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));  // nothing of icon 0 leaks in
        // At ratio 2 the line, from 4 to 4.5 in icon units, fills exactly row 8, leaving rows 7
        // and 9 white.
        if (ratio == 2.0) {
            QCOMPARE(image.pixelColor(edge + 4, 7), QColor(Qt::white));
            QCOMPARE(image.pixelColor(edge + 4, 8), QColor(Qt::black));
            QCOMPARE(image.pixelColor(edge + 4, 9), QColor(Qt::white));
        }
    }
}

void WidgetsTest::iconButtonPlacesIconByMargins_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("margins");
    QTest::addColumn<QPoint>("iconAt");
    // The icon is centred vertically in the height left below the top margin.
    QTest::addRow("launch") << QSize(193, 27) << QPoint(5, 1) << QPoint(5, 6);
    // Below the top margin 23 pixels remain; (23 - 16) / 2 = 3.5 is cut to 3, and 3 + 2 puts the
    // icon at 5.
    QTest::addRow("source") << QSize(67, 25) << QPoint(4, 2) << QPoint(4, 5);
    // One pixel less margin gives (24 - 16) / 2 + 1, again 5.
    QTest::addRow("corner") << QSize(67, 25) << QPoint(4, 1) << QPoint(4, 5);
}

void WidgetsTest::iconButtonPlacesIconByMargins() {
    QFETCH(QSize, size);
    QFETCH(QPoint, margins);
    QFETCH(QPoint, iconAt);
    TIconButton button(QStringLiteral("Source"));
    button.setIcon(QIcon(solid(Qt::red)));
    button.setIconMargins(margins.x(), margins.y());
    button.resize(size);
    const QImage image = button.grab().toImage();
    QCOMPARE(boxOf(image, isPureRed), QRect(iconAt, QSize(16, 16)));
    // The reported rectangle must agree with the pixels actually painted.
    QCOMPARE(button.iconRect(), QRect(iconAt, QSize(16, 16)));

    // The caption is centred in the space right of the icon.
    const QRect text = boxOf(image.copy(iconAt.x() + 16, 3, size.width() - iconAt.x() - 19, size.height() - 6),
                             [](const QColor& c) { return c.lightness() < 80; });
    QVERIFY(text.isValid());
    // Measured from the right edge of the icon: a width of 67 with the icon at 4 leaves 47 pixels,
    // centred at 23.5.
    const double spaceCentre = (size.width() - iconAt.x() - 16) / 2.0;
    const double textCentre = text.left() + 3 + text.width() / 2.0;  // +3: left edge trimmed
    QVERIFY2(std::abs(textCentre - spaceCentre) <= 3.0,
             qPrintable(QStringLiteral("text centre %1, space centre %2").arg(textCentre).arg(spaceCentre)));
}

// Supplies a main() that creates the application object the widgets need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WidgetsTest)
#include "WidgetsTest.moc"
