// The application's waits: the box only after the shared delay, with the
// windows painted until then; Cancel ends the wait; posted work wakes a wait;
// work beside the window thread reports progress, takes Cancel and hands its
// failure back; nothing of it is left once the application is gone.
#include "WindowWaits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "Messages.h"

namespace {

QProgressDialog* shownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

void pressCancel(QProgressDialog* box) {
    QPushButton* cancel = box->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
}

// A wait the data layer drives in slices (a server, a lock): nothing shows
// for its first moments while the windows keep painting, then the modal box
// says what is awaited under the program's title; Cancel ends the wait and
// the end of the wait takes the box away. The next wait starts afresh.
TEST(WindowWaits, TheBoxComesAfterTheDelayAndItsCancelEndsTheWait) {
    const std::string texts[] = {
        "Waiting for the database server.\nTrying to store the change in table 'Table1'...",
        "Another program holds the database file '/home/ann/Database1.mdb'.\nWaiting for it to let go...",
    };
    const std::shared_ptr<WaitService> waits = installedWaitService();
    ASSERT_NE(dynamic_cast<WindowWaits*>(waits.get()), nullptr);
    QWidget window;
    window.show();
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        {
            Waiting waiting(*waits, text);
            QElapsedTimer clock;
            clock.start();
            QProgressDialog* box = nullptr;
            while (!(box = shownBox()) && clock.elapsed() < 5000) {
                ASSERT_TRUE(waiting.goOn());
                QThread::msleep(20);
            }
            ASSERT_NE(box, nullptr);
            EXPECT_GE(clock.elapsed(), kProgressBoxDelayMs) << "a short wait shows no box";
            EXPECT_GE(ticks, 5) << "the windows stood still before the box";
            EXPECT_EQ(box->labelText().toStdString(), text);
            EXPECT_EQ(box->windowTitle(), MessageCaption());
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            EXPECT_TRUE(waiting.goOn());
            pressCancel(box);
            QThread::msleep(20);
            EXPECT_FALSE(waiting.goOn());
        }
        EXPECT_EQ(shownBox(), nullptr);
    }
    Waiting again(*waits, texts[0]);
    EXPECT_TRUE(again.goOn());
}

// A key pressed before the box shows is held, not lost and not acted on
// during the wait: a click must not start other work on what is awaited.
// Needs a real window system (run under xvfb) and xdotool.
TEST(WindowWaits, InputWaitsUntilTheWaitIsOver) {
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (QGuiApplication::platformName() != "xcb" || xdotool.isEmpty()) GTEST_SKIP() << "needs X11 and xdotool";
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QElapsedTimer shown;
    shown.start();
    while (!edit.isActiveWindow() && shown.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(edit.isActiveWindow());

    const std::shared_ptr<WaitService> waits = installedWaitService();
    {
        QProcess typist;
        typist.start(xdotool, {"type", "x"});
        Waiting waiting(*waits, "Reading the rest of the table...");
        QElapsedTimer clock;
        clock.start();
        while (!typist.waitForFinished(0)) {
            if (clock.elapsed() > kProgressBoxDelayMs - 100) GTEST_SKIP() << "xdotool was too slow to type in time";
            ASSERT_TRUE(waiting.goOn());
            QThread::msleep(10);
        }
        QThread::msleep(50);
        ASSERT_TRUE(waiting.goOn());
        ASSERT_LT(clock.elapsed(), kProgressBoxDelayMs);
        EXPECT_EQ(edit.text(), "") << "a key reached the window during the wait";
        EXPECT_EQ(shownBox(), nullptr);
    }
    QElapsedTimer after;
    after.start();
    while (edit.text().isEmpty() && after.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(edit.text(), "x") << "the key held during the wait was lost";
}

// Waiting for rows another thread reads: its posted work runs on the window
// thread and ends the wait; Cancel in the box ends it too, as a refusal.
TEST(WindowWaits, PostedWorkEndsAWaitAndCancelRefusesIt) {
    const std::shared_ptr<WaitService> waits = installedWaitService();
    ASSERT_TRUE(waits->postsToOwnerThread());
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "rows arrive");
        bool arrived = false;
        bool onWindowThread = false;
        std::thread loader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kProgressBoxDelayMs + 700));
            if (cancel) return;
            waits->postToOwnerThread([&] {
                onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                arrived = true;
            });
        });
        bool boxSeen = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (QProgressDialog* box = shownBox()) {
                boxSeen = true;
                if (cancel) pressCancel(box);
            }
        });
        user.start(20);
        const bool waited = waits->waitUntil("Reading the rest of the table...", [&] { return arrived; });
        user.stop();
        loader.join();
        EXPECT_EQ(waited, !cancel);
        EXPECT_EQ(onWindowThread, !cancel);
        EXPECT_TRUE(boxSeen);
        EXPECT_EQ(shownBox(), nullptr);
    }
}

// Work beside the window thread: it runs on a thread of its own, its steps
// move the box's bar, Cancel reaches it as a false from its progress, and
// what it throws is thrown again on the window thread.
TEST(WindowWaits, WorkBesideTheWindowShowsItsStepsAndHearsCancel) {
    const std::shared_ptr<WaitService> waits = installedWaitService();
    enum class End { Finishes, Cancelled, Throws };
    for (const End end : {End::Finishes, End::Cancelled, End::Throws}) {
        SCOPED_TRACE(int(end));
        std::atomic<int> maximum{-1}, value{-1};
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (QProgressDialog* box = shownBox()) {
                maximum = box->maximum();
                value = box->value();
                if (end == End::Cancelled && box->value() >= 5) pressCancel(box);
            }
        });
        user.start(20);
        std::atomic<bool> besideTheWindow{false};
        int steps = 0;
        bool result = false;
        std::string error;
        try {
            result = waits->runBeside("Exporting to PDF...", [&](const WorkProgress& progress) {
                besideTheWindow = QThread::currentThread() != QCoreApplication::instance()->thread();
                for (steps = 1; steps <= 40; ++steps) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    if (!progress(steps, 40)) return false;
                    if (end == End::Throws && steps == 30) throw std::runtime_error("disk full");
                }
                return true;
            });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        user.stop();
        EXPECT_TRUE(besideTheWindow);
        EXPECT_EQ(maximum.load(), 40);
        EXPECT_GT(value.load(), 0);
        EXPECT_EQ(result, end == End::Finishes);
        EXPECT_EQ(error, end == End::Throws ? "disk full" : "");
        if (end == End::Cancelled) {
            EXPECT_LT(steps, 40);
        }
        EXPECT_EQ(shownBox(), nullptr);
    }
}

// Once the application object is gone, a wait is the data layer's own:
// a program that had one and opens a locked file afterwards waits blocking
// and gets the lock message, instead of reaching for windows that are gone.
TEST(WindowWaits, NothingOfTheApplicationOutlivesIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Database1.mdb");
    QProcess probe;
    probe.start(QStringLiteral(WAIT_AFTER_APP_PROBE), {file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString said = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_TRUE(said.contains("is locked by another program")) << said.toStdString();
}

}  // namespace
