/*
 * Exercises the application object through what can be observed from outside: the life of the
 * forms it creates, the font it sets, and the path and options it answers for its own program. The
 * form and font tests share the one Application that the test program builds and initializes
 * before the tests run. Forms note their creation and destruction in a common journal, which a
 * form test clears first and reads after Run has returned. Path and option tests start a separate
 * probe program, because the result depends on how a process was launched and with which
 * environment.
 */
#include "TApplication.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Shared by the LoggedForm instantiations, so one list gives the order across forms. It outlives
// them, which lets a test read the destructions afterwards.
std::vector<std::string> journal;

// A form that notes its creation and destruction; refuses `refusals` closes.
template <int N>
class LoggedForm : public QWidget {
public:
    LoggedForm() { journal.push_back("create " + std::to_string(N)); }
    ~LoggedForm() override { journal.push_back("destroy " + std::to_string(N)); }
    int refusals = 0;

protected:
    // Qt delivers the event already accepted, so with refusals at 0 doing nothing lets the close
    // through. With refusals at 1 the first close is ignored and the second one succeeds.
    void closeEvent(QCloseEvent* event) override {
        if (refusals > 0) {
            --refusals;
            event->ignore();
        }
    }
};

TEST(TApplication, RunShowsTheFirstFormAndDestroysAllInReverseWhenItCloses) {
    journal.clear();
    LoggedForm<1>* main = nullptr;
    LoggedForm<2>* dialog = nullptr;
    LoggedForm<3>* about = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(dialog);
    Application->CreateForm(about);
    EXPECT_EQ(Application->MainForm(), main);
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(dialog->isVisible());

    // Each flag starts as the opposite of what is expected, so a callback that never ran fails the
    // test.
    bool mainShown = false, dialogShown = true;
    QTimer::singleShot(0, [&] {
        mainShown = main->isVisible();
        dialogShown = dialog->isVisible();
        dialog->show();  // a dialog open at the end does not keep the loop alive
        main->close();
    });
    // Once Run returns the forms are destroyed and main and dialog dangle; from here on the test
    // reads just the flags, the journal and Application.
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_TRUE(mainShown);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"create 1", "create 2", "create 3", "destroy 3", "destroy 2", "destroy 1"}));
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(TApplication, ClosingADialogOrARefusedCloseKeepsTheLoopRunning) {
    journal.clear();
    LoggedForm<1>* main = nullptr;
    LoggedForm<2>* dialog = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(dialog);
    main->refusals = 1;

    std::vector<bool> running;
    QTimer::singleShot(0, [&] {
        dialog->show();
        dialog->close();
        main->close();  // refused
        // A further timer makes the check run in a later turn of the loop. Had the dialog's close
        // or the refused close ended the loop, running would stay empty and differ from {true}.
        QTimer::singleShot(0, [&] {
            running.push_back(main->isVisible());
            main->close();  // accepted
        });
    });
    Application->Run();
    EXPECT_EQ(running, std::vector<bool>{true});
    EXPECT_EQ(journal.back(), "destroy 1");
}

TEST(TApplication, InitializeSetsAnElevenPixelFontTahomaWhenInstalled) {
    const QFont font = QApplication::font();
    EXPECT_EQ(font.pixelSize(), 11);
    // The family depends on the fonts of the machine. QFontInfo names the font really matched,
    // while QFont would merely repeat the requested name.
    if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Tahoma"));
    }
}

// Counts the dark pixels of a text drawn in the given font.
int inkOf(const QFont& font) {
    QLabel label(QStringLiteral("Anna M\u00fcller 12"));
    label.setFont(font);
    label.resize(200, 24);
    // grab renders the label without showing it. Text and area are the same for both fonts, so the
    // counts compare directly; the limit of 100 leaves out the paler edge pixels of smoothed
    // glyphs.
    const QImage image = label.grab().toImage();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 100;
    return ink;
}

TEST(TApplication, BoldTahomaIsVisiblyHeavierThanRegular) {
    QFont regular(QStringLiteral("Tahoma"), 10);
    QFont bold = regular;
    bold.setBold(true);
    // Bold must exceed regular by more than a quarter: against 200 dark pixels, 250 fails and 251
    // passes.
    EXPECT_GT(inkOf(bold), inkOf(regular) * 5 / 4);
}

TEST(TApplication, ExeNameIsTheFullPathOfThisExecutable) {
    const QString exe = Application->ExeName();
    EXPECT_TRUE(QFileInfo(exe).isAbsolute());
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_TRUE(exe.endsWith(QStringLiteral("/test_app")));
}

// Starts the probe as `command` from `folder` and returns the ExeName it saw.
QString exeNameWhenStartedAs(const QString& folder, const QString& command) {
    QProcess probe;
    // The shell changes folder and then replaces itself with the probe, which so receives command
    // unchanged as its own name. The extra "sh" fills $0, making folder $1 and command $2; the
    // quotes keep a path such as "my base" in one piece.
    probe.setProgram(QStringLiteral("/bin/sh"));
    probe.setArguments(
        {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && exec \"$2\""), QStringLiteral("sh"), folder, command});
    probe.start();
    // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and this
    // function must return a string.
    EXPECT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
}

// A folder of links to installed programs must act as their base folder, so
// ExeName keeps the path the program was started as instead of the link target.
TEST(TApplication, ExeNameIsThePathTheProgramWasStartedAs) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString probe = QStringLiteral(EXE_NAME_PROBE);
    const QString base = tmp.path() + QStringLiteral("/my base");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(probe, base + QStringLiteral("/link")));
    // link2 points to link, which points to the probe, so following even one link would change the
    // reported path.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/link"), base + QStringLiteral("/sub/link2")));

    struct Case {
        QString folder, command, expected;
    };
    // Relative starts must come out absolute and without dot parts: "../link" from base/sub gives
    // base/link. Links are kept, so sub/link2 stays sub/link2.
    const Case cases[] = {
        {tmp.path(), probe, probe},
        {tmp.path(), base + QStringLiteral("/link"), base + QStringLiteral("/link")},
        {base, QStringLiteral("./link"), base + QStringLiteral("/link")},
        {base + QStringLiteral("/sub"), QStringLiteral("../link"), base + QStringLiteral("/link")},
        {tmp.path(), base + QStringLiteral("/sub/link2"), base + QStringLiteral("/sub/link2")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exeNameWhenStartedAs(c.folder, c.command), c.expected) << c.command.toStdString();
}

// --help and --version answer in a terminal without a display, on stdout,
// and end the program before it would need one.
TEST(TApplication, HelpAndVersionAnswerWithoutADisplayAndExit) {
    struct Case {
        QString option, expected;
    };
    const Case cases[] = {
        {QStringLiteral("--version"), QStringLiteral("exe_name_probe 1.0.0")},
        {QStringLiteral("--help"), QStringLiteral("Usage: exe_name_probe [--help | --version]")},
    };
    for (const Case& c : cases) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // With xcb demanded and no display named, opening the window system would fail, so a
        // normal exit with code 0 shows that the option was answered earlier.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(EXE_NAME_PROBE), {c.option});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << c.option.toStdString();
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.expected)) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral(EXE_NAME_PROBE))) << "went on to open the window system";
    }
}

}  // namespace
