#include "WindowPlacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

// The placement watches a fresh window until its frame is known; a user's
// move comes after that.
bool placementSettled(QWidget* window) {
    for (QObject* child : window->children())
        if (!child->isWidgetType()) return false;
    return true;
}

// Both kinds of top-level window the programs place.
struct Kind {
    const char* kind;
    std::function<QWidget*()> make;
};
const Kind kWindows[] = {
    {"window", [] { return new QWidget(nullptr, Qt::Window); }},
    {"dialog", [] { return new QDialog; }},
};

// A window is centred when the program first shows it and never again: one
// the user moved, hid and showed again stays where the user put it.
TEST(WindowPlacement, CentresOnTheFirstShowOnlyAndThenRunsItsFollowUpOnce) {
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Kind& w : kWindows) {
        SCOPED_TRACE(w.kind);
        std::unique_ptr<QWidget> window(w.make());
        window->setFixedSize(300, 200);
        int followUps = 0;
        centreOnFirstShow(window.get(), [&] { ++followUps; });
        window->move(free.topLeft() + QPoint(3, 5));
        EXPECT_EQ(followUps, 0);

        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QPoint offCentre = window->frameGeometry().center() - free.center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
        EXPECT_EQ(followUps, 1);

        ASSERT_TRUE(QTest::qWaitFor([&] { return placementSettled(window.get()); }, 10000));
        const QPoint moved = free.topLeft() + QPoint(17, 11);
        window->move(moved);
        window->hide();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(100);  // a late placement would land here
        EXPECT_EQ(window->pos(), moved);
        EXPECT_EQ(followUps, 1);
    }
}

// A window manager that tells a window's frame before mapping it (run under
// openbox by CTest): the window opens centred by its frame and never moves.
TEST(WindowPlacement, OpensWhereItStaysUnderAWindowManager) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs X11 and a window manager";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Kind& w : kWindows) {
        SCOPED_TRACE(w.kind);
        std::unique_ptr<QWidget> window(w.make());
        window->setFixedSize(300, 200);
        centreOnFirstShow(window.get());
        window->show();
        const QPoint opened = window->geometry().topLeft();
        ASSERT_TRUE(QTest::qWaitFor([&] { return placementSettled(window.get()); }, 10000));
        EXPECT_EQ(window->geometry().topLeft(), opened);
        EXPECT_GT(window->frameGeometry().height(), window->height()) << "no frame from the window manager";
        const QPoint offCentre = window->frameGeometry().center() - free.center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
    }
}

}  // namespace
