#include "WaitDialog.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "Messages.h"
#include "WaitProgress.h"

namespace {

QProgressDialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// A wait on the server shows a modal busy dialog saying what it waits for;
// its Cancel button makes the data layer give up, and the end of the wait
// takes the dialog away.
TEST(WaitDialog, ShowsTheWaitAndPassesCancelOn) {
    installWaitDialog();
    EXPECT_TRUE(reportWait("store the change", 400));
    QProgressDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("store the change")));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(reportWait("store the change", 500));

    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(reportWait("store the change", 600));
    reportWait("store the change", 0, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownDialog(), nullptr);

    // The next wait starts afresh, not cancelled.
    EXPECT_TRUE(reportWait("read table 'Table1'", 400));
    reportWait("read table 'Table1'", 0, true);
    setWaitProgress({});
}

// A wait for another program's lock says which file is held, under the
// application's title, and takes a Cancel the same way.
TEST(WaitDialog, LockWaitNamesTheFileAndTakesCancel) {
    installWaitDialog();
    EXPECT_TRUE(reportLockWait("/home/ann/Database1.mdb", 320));
    QProgressDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText().toStdString(),
              "Another program holds the database file '/home/ann/Database1.mdb'.\nWaiting for it to let go...");
    EXPECT_EQ(dialog->windowTitle(), MessageCaption());
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(reportLockWait("/home/ann/Database1.mdb", 400));
    reportLockWait({}, 0, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownDialog(), nullptr);
    setWaitProgress({});
    setLockWaitProgress({});
}

}  // namespace

// The first moments of a wait show no box, yet the windows keep painting:
// timers and posted events run (the user's input from the window system is
// left for later by Qt's ExcludeUserInputEvents).
TEST(WaitDialog, BeforeTheBoxWindowsKeepPainting) {
    installWaitDialog();
    QWidget window;
    window.show();
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    keepPainted();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(shownDialog(), nullptr);
    setQuietWait({});
    timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    keepPainted();
    EXPECT_FALSE(timerRan) << "without the hook the data layer waits alone";
    QCoreApplication::processEvents();
}
