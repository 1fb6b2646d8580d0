// The About box: its fixed layout, and which keys close it.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "About.h"
#include "ContactBookTesting.h"
#include "UnnamedAccessibles.h"
#include "Unit1.h"

class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void layout() {
        ContactBookSession session;
        QCOMPARE(duringModal([] { Form1->About1->trigger(); }), AboutBox);
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("Sample about box"));
        QCOMPARE(AboutBox->minimumSize(), QSize(379, 218));
        QCOMPARE(AboutBox->maximumSize(), QSize(379, 218));
        QVERIFY(!(AboutBox->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(AboutBox->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(AboutBox->font().pointSize(), 8);
        QCOMPARE(AboutBox->Panel1->geometry(), QRect(8, 8, 363, 161));

        struct Expected {
            QLabel* label;
            const char* text;
            QRect geometry;
        };
        const Expected inPanel[] = {
            {AboutBox->ProgramIcon, nullptr, {8, 8, 64, 64}},
            {AboutBox->ProductName, "Your company name", {88, 16, 97, 13}},
            {AboutBox->Version, "Your version here", {88, 40, 83, 13}},
            {AboutBox->Copyright, "Your copyright information", {8, 80, 122, 13}},
            {AboutBox->Comments, "Your comments here", {8, 104, 145, 39}},
        };
        for (const Expected& s : inPanel) {
            QCOMPARE(s.label->parentWidget(), AboutBox->Panel1);
            QCOMPARE(s.label->geometry(), s.geometry);
            if (s.text) QCOMPARE(s.label->text(), QString(s.text));
        }
        QVERIFY(AboutBox->Comments->wordWrap());
        QVERIFY(AboutBox->ProgramIcon->hasScaledContents());
        QVERIFY(!AboutBox->ProgramIcon->pixmap().isNull());
        QCOMPARE(AboutBox->OKButton->geometry(), QRect(151, 175, 75, 25));
        QCOMPARE(AboutBox->OKButton->text(), QStringLiteral("OK"));
        QVERIFY(AboutBox->OKButton->isDefault());
        // The icon and the panel are named for a screen reader too.
        QCOMPARE(unnamedAccessibles(AboutBox), QStringList());
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
        // Esc is expected to leave this box open, unlike in a plain QDialog, where it rejects the
        // dialog.
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    }

    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        ContactBookSession session;
        // Starts as true so that the rows expecting a close fail if the callback never runs.
        bool stillOpen = true;
        duringModal([] { Form1->About1->trigger(); },
                    [&](QWidget* box) {
                        QTest::keyClick(box, Qt::Key(key));
                        // Visibility is taken right after the key, inside the callback, so that it
                        // shows what the key did and not how the modal run ended.
                        stillOpen = box->isVisible();
                    });
        QCOMPARE(stillOpen, !closes);
    }

    void okButtonCloses() {
        ContactBookSession session;
        bool stillOpen = true;
        duringModal([] { Form1->About1->trigger(); },
                    [&](QWidget*) {
                        AboutBox->OKButton->click();
                        stillOpen = AboutBox->isVisible();
                    });
        QVERIFY(!stillOpen);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after it, hence the last
// line.
int main(int argc, char** argv) { return runContactBookTests<AboutBoxTest>(argc, argv); }
#include "tst_AboutBox.moc"
