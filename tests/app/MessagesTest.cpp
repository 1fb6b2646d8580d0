#include "DataError.h"
#include "Messages.h"
#include "ProgressBox.h"
#include "RecordingSink.h"
#include "TApplication.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QProgressDialog>
#include <optional>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

// The last character decides. '/' (0x2F), digits and letters sort after '.' (0x2E) and get a full
// stop; a blank, '!', a quote and ')' sort before it and get none. '?' (0x3F) is the exception,
// above the dot yet left alone, and an empty message stays empty.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersAboveTheDot) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"x", "x."},
        {"x.", "x."},
        {"x!", "x!"},
        {"Is the server running on that host?", "Is the server running on that host?"},
        {"x)", "x)"},
        {"", ""},
        {"Could not find file 'a'.", "Could not find file 'a'."},
        {"Field 'x' not found", "Field 'x' not found."},
        {"ends in quote'", "ends in quote'"},
        {"ends in blank ", "ends in blank "},
        {"ends in slash/", "ends in slash/."},
        {"ends in digit 7", "ends in digit 7."},
        {"Straße", "Straße."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

// A value of any length (a pasted host name, a path) must not make a box
// wider than the screen: overlong words are cut in the middle, never inside
// a character outside the Basic Multilingual Plane, and the whole is cut too.
TEST(ErrorBoxText, CutsOverlongWordsInTheirMiddle) {
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // two UTF-16 units
    // The first two rows hold a single huge word, the clefs making one of 1002 UTF-16 units with
    // its quotes. The third is long as a whole: 100 words of 200 plus a blank each are 20100
    // characters.
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"a long host", "Could not connect to '" + QString(100000, u'h') + ":5432' as user 'ann'"},
        {"surrogate pairs", "Field '" + clef.repeated(500) + "' not found"},
        {"many long words", (QString(200, u'w') + u' ').repeated(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = errorBoxText(c.message);
        // Cutting words is not enough for the third row: 100 words of 120 with their blanks would
        // still be 12100 long, so this bound tests the cut of the whole text.
        EXPECT_LE(shown.size(), 4002);
        for (const QString& word : shown.split(u' ')) EXPECT_LE(word.size(), 120);
        // U+2026 is the horizontal ellipsis, which shows the reader that something was left out.
        // The next check makes sure the start of the message survives.
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_EQ(shown.left(8), c.message.left(8));
        EXPECT_TRUE(shown.isValidUtf16()) << "a surrogate pair was split";
    }
    // The longest word here, quotes and final dot included, is 11 + 80 + 16 = 107 characters,
    // within the 120 allowed, so nothing may change. The message already ends in a full stop.
    const QString fits = "Could not find file '/home/ann/" + QString(80, u'd') + "/Database1.mdb'.";
    EXPECT_EQ(errorBoxText(fits), fits);
}

TEST(Messages, BoxesCarryTheTitleAndTheirKind) {
    Application->setTitle(QStringLiteral("Titled ü"));
    RecordingSink sink;
    ShowMessage(QStringLiteral("No records"));
    ShowErrorBox(QStringLiteral("Broken"));
    // ASSERT leaves the test on a wrong count, so the indexing below can't run past the end of
    // boxes.
    ASSERT_EQ(sink.boxes.size(), 2u);
    EXPECT_EQ(sink.boxes[0].kind, MessageKind::Information);
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("No records"));
    EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Titled ü"));
    EXPECT_EQ(sink.boxes[1].kind, MessageKind::Error);
    EXPECT_EQ(sink.boxes[1].text, QStringLiteral("Broken."));
    EXPECT_EQ(sink.boxes[1].caption, QStringLiteral("Titled ü"));
}

// The thrown int covers what does not derive from std::exception. The third body throws nothing:
// it must run and add no box, which is why two boxes are expected from three calls.
TEST(Guard, ShowsWhatEscapesAndDoesNotRethrow) {
    RecordingSink sink;
    bool after = false;
    EXPECT_NO_THROW(Guard([] { throw EDatabaseError("ADOTable1: Field 'x' not found"); }));
    EXPECT_NO_THROW(Guard([] { throw 42; }));
    Guard([&] { after = true; });
    ASSERT_EQ(sink.boxes.size(), 2u);
    EXPECT_EQ(sink.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("ADOTable1: Field 'x' not found."));
    EXPECT_EQ(sink.boxes[1].kind, MessageKind::Error);
    EXPECT_FALSE(sink.boxes[1].text.isEmpty());
    EXPECT_TRUE(after);
}

// Only the data layer writes its messages for the user: what a library or
// the runtime puts in what() ("std::bad_alloc", "stoll") never reaches a box.
TEST(Guard, OtherExceptionsShowAPlainSentence) {
    const QString fault = QStringLiteral("The program met an unexpected fault and could not finish this action.");
    // std::bad_array_new_length derives from std::bad_alloc, so the first two rows share a
    // sentence. stoll raises std::invalid_argument and at(3) std::out_of_range; both must give the
    // general sentence, as the int does. The last row is the contrast, a data layer message shown
    // as written.
    const struct {
        const char* name;
        std::function<void()> raise;
        QString shown;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); },
         QStringLiteral("There is not enough memory to finish this action.")},
        {"array too long", [] { throw std::bad_array_new_length(); },
         QStringLiteral("There is not enough memory to finish this action.")},
        {"number parse", [] { (void)std::stoll(std::string("x")); }, fault},
        {"out of range", [] { (void)std::vector<int>().at(3); }, fault},
        {"not an exception", [] { throw 42; }, fault},
        {"data layer", [] { throw EDatabaseError("Table 'a' is damaged."); }, QStringLiteral("Table 'a' is damaged.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each row, so the count of one box belongs to that row alone.
        RecordingSink sink;
        Guard(c.raise);
        ASSERT_EQ(sink.boxes.size(), 1u);
        EXPECT_EQ(sink.boxes[0].kind, MessageKind::Error);
        EXPECT_EQ(sink.boxes[0].text.toStdString(), c.shown.toStdString());
    }
}

TEST(Guard, GuardedSlotPassesArgumentsAndCatches) {
    RecordingSink sink;
    int seen = 0;
    auto slot = guarded([&](int value) {
        // Stored before the throw, so seen proves that the argument arrived and the box proves
        // that the error was caught.
        seen = value;
        throw EDatabaseError("late");
    });
    slot(5);
    EXPECT_EQ(seen, 5);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("late."));
}

// Every binding goes through the one guard, whatever the signal carries: a
// body may take the signal's arguments or none, and its error is boxed
// instead of crossing the event loop.
TEST(Guard, GuardedBodiesFitSignalsWithOrWithoutTheirArguments) {
    RecordingSink sink;
    QObject sender;
    QString seen;
    int runs = 0;
    // Both bodies hang on the same signal. Qt calls slots in the order they were connected, so the
    // order of the boxes can be checked, and the first body's error must not keep the second from
    // running.
    const std::vector<QMetaObject::Connection> bindings = {
        QObject::connect(&sender, &QObject::objectNameChanged, guarded([&] {
            ++runs;
            throw EDatabaseError("no argument");
        })),
        QObject::connect(&sender, &QObject::objectNameChanged, guarded([&](const QString& name) {
            seen = name;
            throw EDatabaseError("with argument");
        })),
    };
    // These connections run directly inside setObjectName, so the results are there when it
    // returns, with no event loop needed.
    sender.setObjectName(QStringLiteral("Zoë \U0001F600"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, QStringLiteral("Zoë \U0001F600"));
    ASSERT_EQ(sink.boxes.size(), 2u);
    EXPECT_EQ(sink.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("no argument."));
    EXPECT_EQ(sink.boxes[1].text, QStringLiteral("with argument."));
}

// The inner sink takes the boxes while it lives, and its end puts the first one back in charge. A
// count of one in first also shows that "to inner" did not reach it.
TEST(Guard, NestedSinksHandBackToTheirPredecessor) {
    auto* first = new RecordingSink;
    {
        RecordingSink inner;
        ShowMessage(QStringLiteral("to inner"));
        EXPECT_EQ(inner.boxes.size(), 1u);
    }
    ShowMessage(QStringLiteral("to first"));
    EXPECT_EQ(first->boxes.size(), 1u);
    delete first;
}

// Without a sink the real modal boxes appear: look at them and dismiss them.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    int buttons = 0;
    // Starts at the value the test rejects, so only a look at a real button can make that check
    // pass.
    bool okHasIcon = true;
    bool found = false;
};

// show blocks inside the modal box's own event loop, so the look at the box has to be queued
// beforehand. The zero timer fires once that loop runs, fills seen and clicks OK, which ends the
// loop and lets show return. If the active modal widget is no message box, found stays false.
SeenBox showAndInspect(const std::function<void()>& show) {
    SeenBox seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Values in the order of SeenBox's members, the closing true being found. They are copied
        // before the click that closes the box.
        seen = {box->icon(),
                box->windowTitle(),
                box->text(),
                static_cast<int>(box->buttons().size()),
                !box->button(QMessageBox::Ok)->icon().isNull(),
                true};
        box->button(QMessageBox::Ok)->click();
    });
    show();
    return seen;
}

// Plain buttons: no toolkit icon on OK.
TEST(Messages, RealBoxesHaveTheirIconCaptionAndOneOkButton) {
    Application->setTitle(QStringLiteral("Box title"));
    const SeenBox info = showAndInspect([] { ShowMessage(QStringLiteral("Hello")); });
    // Unless found is set, the other fields hold only their defaults and say nothing about a box.
    ASSERT_TRUE(info.found);
    // An information box carries no icon at all, unlike the error box below.
    EXPECT_EQ(info.icon, QMessageBox::NoIcon);
    EXPECT_EQ(info.title, QStringLiteral("Box title"));
    EXPECT_EQ(info.text, QStringLiteral("Hello"));
    EXPECT_EQ(info.buttons, 1);
    EXPECT_FALSE(info.okHasIcon);

    const SeenBox error = showAndInspect([] { ShowErrorBox(QStringLiteral("Failed")); });
    ASSERT_TRUE(error.found);
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.title, QStringLiteral("Box title"));
    // The full stop is added on the way to a real box too, not just to a recorded one.
    EXPECT_EQ(error.text, QStringLiteral("Failed."));
    EXPECT_EQ(error.buttons, 1);
    EXPECT_FALSE(error.okHasIcon);
}

// Names, searches and files come from the user: markup in them shows as typed.
TEST(Messages, RealBoxesShowTheirTextAsTyped) {
    const QString typed = QStringLiteral("<b>Smith</b> & <i>co</i>");
    ASSERT_TRUE(Qt::mightBeRichText(typed));
    const std::function<void()> shows[] = {
        [&] { ShowMessage(typed); },
        [&] { ShowErrorBox(typed); },
        [&] { AskQuestion(typed); },
        [&] {
            const ProgressBox box(typed);
            QApplication::processEvents();
        },
    };
    for (const auto& show : shows) {
        std::optional<Qt::TextFormat> format;
        auto look = [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || !(qobject_cast<QMessageBox*>(w) || qobject_cast<QProgressDialog*>(w))) continue;
                for (QLabel* label : w->findChildren<QLabel*>())
                    if (label->text().startsWith(QStringLiteral("<b>Smith"))) format = label->textFormat();
                if (auto* box = qobject_cast<QMessageBox*>(w)) box->reject();
            }
        };
        QTimer::singleShot(0, look);
        show();
        if (!format) look();
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(*format, Qt::PlainText);
    }
}

}  // namespace
