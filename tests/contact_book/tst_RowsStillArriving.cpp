// The main window on a big table right after opening, while its rows are
// still being read: a write, a field read or "All" started then waits with
// the window answering and ends as on a table read in full; Cancel in the
// wait's box changes nothing.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "ContactBookTesting.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "PreparedReport.h"

namespace {

constexpr int kBig = ContactBookSession::kBigRows;

// Runs what a user does in the record dialog `dialog` opened by `opener`.
void inDialog(QPushButton* opener, const std::function<void()>& inside) {
    duringModal([opener] { opener->click(); }, [&](QWidget*) { inside(); });
}

}  // namespace

class RowsStillArrivingTest : public QObject {
    Q_OBJECT

private slots:
    void actionsWaitWithTheWindowAnswering_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cancel");
        for (const char* action : {"insert", "edit", "delete", "read", "report"}) {
            QTest::newRow(QByteArray(action) + ", rows let in") << action << false;
            QTest::newRow(QByteArray(action) + ", Cancel") << action << true;
        }
    }

    void actionsWaitWithTheWindowAnswering() {
        QFETCH(QString, action);
        QFETCH(bool, cancel);
        RowGate gate;
        ContactBookSession session(ContactBookSession::Data::Big);
        const QString path = session.databasePath();
        const QList<QStringList> before = readRows(path);
        TADOTable& table = Form1->ADOTable1;
        // Zoë (ID 3) is among the first rows; ID kBig - 9 is not read yet.
        table.MoveTo(action == "read" ? kBig - 10 : 2);

        // While waiting the window answers: a timer keeps firing. Then the
        // box is there; the test lets the rows in or presses Cancel.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QString boxText, boxTitle;
        QTimer decide;
        decide.setSingleShot(true);
        connect(&decide, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (box) {
                boxText = box->labelText();
                boxTitle = box->windowTitle();
            }
            auto* cancelButton = box ? box->findChild<QPushButton*>() : nullptr;
            if (cancel && cancelButton)
                cancelButton->click();
            else
                gate.open = true;
        });
        decide.start(600);

        int previews = 0;
        std::size_t pages = 0;
        TfrxReport::setPreviewObserver([&](QDialog* preview) {
            ++previews;
            pages = Form1->frxReport1.Prepared().pages.size();
            preview->reject();
        });
        QString read;
        if (action == "insert") {
            inDialog(Form1->Button1, [] {
                Form2->Edit1->setText("Ingrid");
                Form2->Button1->click();
            });
        } else if (action == "edit") {
            inDialog(Form1->Button2, [] {
                Form3->Edit3->setText("Kungsgatan 1");
                Form3->Button1->click();
            });
        } else if (action == "delete") {
            inDialog(Form1->Button3, [] { Form4->Button1->click(); });
        } else if (action == "read") {
            Guard([&] { read = QString::fromStdString(table.FieldByName("firstname").AsString()); });
        } else {
            Form1->Button5->click();
        }
        ticker.stop();
        TfrxReport::setPreviewObserver(nullptr);

        QVERIFY2(gate.waits > 0, "the action never waited for the rows");
        QVERIFY2(ticks >= 20, qPrintable(QString("the timer fired only %1 times in the wait").arg(ticks)));
        QVERIFY2(boxText.contains("Reading"), qPrintable(boxText));
        QCOMPARE(boxTitle, QString("Contact book under test"));

        QList<QStringList> expected = before;
        if (cancel) {
            // Nothing stored, nothing shown; a write or read says it was cancelled.
            QCOMPARE(readRows(path), before);
            QCOMPARE(previews, 0);
            const QStringList errors = session.sink.texts(MessageKind::Error);
            if (action == "report") {
                QVERIFY(errors.isEmpty());
            } else {
                QCOMPARE(errors.size(), 1);
                QVERIFY2(errors[0].contains("nothing was changed"), qPrintable(errors[0]));
            }
            QVERIFY(read.isEmpty());
        } else {
            QVERIFY2(session.sink.messages.isEmpty(), qPrintable(session.sink.messages.value(0).text));
            if (action == "insert") {
                expected << QStringList{QString::number(kBig + 1), "Ingrid", "", "", ""};
                QCOMPARE(table.FieldByName("id").AsInteger(), kBig + 1);
            } else if (action == "edit") {
                expected[2][3] = "Kungsgatan 1";
                QCOMPARE(QString::fromStdString(table.FieldByName("address").AsString()), QString("Kungsgatan 1"));
            } else if (action == "delete") {
                expected.removeAt(2);
                QCOMPARE(table.FieldByName("id").AsInteger(), 4);
            } else if (action == "read") {
                QCOMPARE(read, QString("First%1").arg(kBig - 9));
            } else {
                QCOMPARE(previews, 1);
                QCOMPARE(pages, Form1->frxReport1.Prepared().pages.size());
                QVERIFY(pages > std::size_t(kBig / 40));
                QCOMPARE(table.CurrentIndex(), kBig - 1);
            }
            QCOMPARE(readRows(path), expected);
        }

        // Afterwards the table holds every row and goes on working.
        gate.release();
        QVERIFY(table.WaitForAllRows());
        QCOMPARE(table.RecordCount(), expected.size());
        Form1->Edit1->setText("First59990");
        QCOMPARE(table.RecordCount(), 1);
    }

    // A search typed while the rows are read applies at once to the rows in,
    // the first of them current; rows arriving later join at the end, here
    // while the edit dialog is open: the contact the dialog shows stays
    // current, and OK stores into it and no other.
    void searchDuringTheReadGrowsUnderTheEditDialogWithoutMovingIt_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("pick");  // the ID the user clicks among the rows found, or 0
        QTest::addColumn<QList<int>>("foundEarly");
        QTest::addColumn<int>("foundInAll");
        // Phones 555-0101..555-0105, and every ID holding "010"; of those
        // only 1010 is among the rows read first.
        const QList<int> early{1, 2, 3, 4, 5, 1010};
        int all = 5;
        for (int i = 7; i <= kBig; ++i) all += QString::number(i).contains("010") ? 1 : 0;
        QTest::newRow("rows join below the contact, third of those found") << "010" << 3 << early << all;
        QTest::newRow("nothing joins; the first found is the contact") << "Mueller" << 0 << QList<int>{5} << 1;
    }

    void searchDuringTheReadGrowsUnderTheEditDialogWithoutMovingIt() {
        QFETCH(QString, search);
        QFETCH(int, pick);
        QFETCH(QList<int>, foundEarly);
        QFETCH(int, foundInAll);
        RowGate gate;
        ContactBookSession session(ContactBookSession::Data::Big);
        const QString path = session.databasePath();
        const QList<QStringList> before = readRows(path);
        TADOTable& table = Form1->ADOTable1;
        table.MoveTo(6);
        Form1->Edit1->setText(search);
        QCOMPARE(visibleIds(), foundEarly);
        QCOMPARE(table.CurrentIndex(), 0);
        const int id = pick ? pick : foundEarly.front();
        if (pick) selectId(pick);
        const int index = table.CurrentIndex();

        inDialog(Form1->Button2, [&] {
            Form3->Edit3->setText("Kungsgatan 1");
            gate.release();  // the rest of the table arrives
            Form3->Button1->click();
        });

        QVERIFY2(session.sink.messages.isEmpty(), qPrintable(session.sink.messages.value(0).text));
        QCOMPARE(table.RecordCount(), foundInAll);
        QCOMPARE(table.CurrentIndex(), index);
        QCOMPARE(table.FieldByName("id").AsInteger(), id);
        QList<QStringList> expected = before;
        expected[id - 1][3] = "Kungsgatan 1";
        QCOMPARE(readRows(path), expected);
    }
};

int main(int argc, char** argv) { return runContactBookTests<RowsStillArrivingTest>(argc, argv); }
#include "tst_RowsStillArriving.moc"
