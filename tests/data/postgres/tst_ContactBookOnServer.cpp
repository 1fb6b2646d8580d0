// The contact book pointed at a PostgreSQL server by its settings file: the
// same grid, search, dialogs and reports as on a file; one error box and an
// empty grid when the server is not there, and the next action trying again.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <signal.h>

#include "ContactBookTesting.h"
#include "PgTestServer.h"
#include "PreparedReport.h"
#include "RecordedWaits.h"
#include "ServerLink.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

namespace {

// Reads the table by a query of its own on the server, so a test can compare what is stored with
// what the window shows. The fields are ID, first name, last name, address and phone at 0 to 4,
// and the order by ID fixes which row is which. A '|' inside a value would split it into two
// fields.
QList<QStringList> serverRows(const pgtest::Server& server) {
    QList<QStringList> rows;
    for (const std::string& row :
         server.rows("SELECT \"ID\", firstname, lastname, address, phone FROM \"Table1\" ORDER BY \"ID\""))
        rows << QString::fromStdString(row).split('|');
    return rows;
}

// The data rows of the listing, one joined line per row.
QStringList listedRows(const PreparedReport& report) {
    QStringList rows;
    // No listed row has this number, because negative ones are skipped below. The first data item
    // therefore starts an entry, and rows.last() is not called on an empty list.
    int current = -1;
    for (const PreparedPage& page : report.pages)
        for (const DrawItem& item : page.items) {
            // A negative dataRow marks an item that belongs to no data row; it stays out of the
            // result.
            if (item.dataRow < 0) continue;
            // A change of number starts a new entry, so items numbered 0, 0, 1 give two strings.
            // This counts on the items of one row following each other; the list is not reset at a
            // page's end, so a row that runs on to the next page stays one entry.
            if (item.dataRow != current) rows << QString(), current = item.dataRow;
            rows.last() += item.text + '|';
        }
    return rows;
}

// Fills the insert dialog and presses its OK.
void insertContact(const QString& firstname) {
    // The click opens the dialog, and the second function works it while it is up. The last name
    // is the same for every caller; tests tell the new contact by its first name.
    duringModal([] { Form1->Button1->click(); },
                [&](QWidget*) {
                    Form2->Edit1->setText(firstname);
                    Form2->Edit2->setText(QStringLiteral("Later"));
                    Form2->Button1->click();
                });
}

// The longest run of non-blank characters: what sets a box's width.
qsizetype longestWord(const QString& text) {
    qsizetype longest = 0;
    // "ab cdef" gives 4. Empty text splits into one empty word and gives 0.
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+"))))
        longest = std::max(longest, word.size());
    return longest;
}

}  // namespace

class ContactBookOnServerTest : public QObject {
    Q_OBJECT

    pgtest::Server* server = nullptr;

private slots:
    void initTestCase() {
        try {
            // The address of a shared server is kept here; this class neither makes nor deletes
            // it.
            server = &pgtest::shared();
        } catch (const std::exception& e) {
            // QFAIL returns, so the skip below is reached just when a missing server is
            // acceptable.
            if (pgtest::mustRun()) QFAIL(e.what());
            QSKIP(e.what());
        }
    }

    void init() {
        // The test before may have ended with the server stopped, also when one of its checks
        // failed halfway.
        if (!server->running()) server->start();
        // The tests below count on these contacts having the IDs 1, 2 and 3 in this order. Ann's
        // address is Null, not empty text.
        server->createContacts({{"Ann", "O'Brien", std::nullopt, "555-1"},
                                {"Jürgen", "Groß", "Straße 1", "555-2"},
                                {"Łukasz", "Müller", "Ring 5", "555-3"}});
    }

    void gridSearchDialogsAndReportsWorkOnTheServer() {
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        // The message argument may be evaluated even when the check passes, so first() must not be
        // reached on an empty list.
        QVERIFY2(session.sink.messages.isEmpty(),
                 session.sink.messages.isEmpty() ? "" : qPrintable(session.sink.messages.first().text));
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 3);
        // The grid's columns start at the first name, so the last name is column 1 here but field
        // 1 + 1 in serverRows.
        QCOMPARE(Form1->DBGrid1->model()->index(1, 1).data().toString(), QStringLiteral("Groß"));

        // The capital Ü has to match the small one in "Müller", so the search must ignore case
        // beyond ASCII.
        Form1->Edit1->setText(QStringLiteral("MÜLL"));
        QCOMPARE(visibleIds(), QList<int>{3});
        // With the filter left in, the new contact "Ng" would not match and the ID lists below
        // would come out short.
        Form1->Edit1->clear();

        duringModal([] { Form1->Button1->click(); },
                    [](QWidget*) {
                        Form2->Edit1->setText(QStringLiteral("Zoë"));
                        Form2->Edit2->setText(QStringLiteral("Ng"));
                        Form2->Button1->click();
                    });
        QCOMPARE(visibleIds().last(), 4);
        // Edit and delete act on the current contact, so it is chosen before the button is
        // clicked.
        selectId(2);
        duringModal([] { Form1->Button2->click(); },
                    [](QWidget*) {
                        Form3->Edit3->setText(QStringLiteral("Hauptstraße 2"));
                        Form3->Button1->click();
                    });
        selectId(1);
        duringModal([] { Form1->Button3->click(); }, [](QWidget*) { Form4->Button1->click(); });
        QVERIFY2(session.sink.messages.isEmpty(),
                 session.sink.messages.isEmpty() ? "" : qPrintable(session.sink.messages.first().text));

        // ID 1 is deleted, ID 2 has its new address, and the two fields of ID 4 that were not
        // filled in read as empty text.
        const QList<QStringList> expected = {{"2", "Jürgen", "Groß", "Hauptstraße 2", "555-2"},
                                             {"3", "Łukasz", "Müller", "Ring 5", "555-3"},
                                             {"4", "Zoë", "Ng", "", ""}};
        QCOMPARE(serverRows(*server), expected);
        QCOMPARE(visibleIds(), (QList<int>{2, 3, 4}));

        QVERIFY(Form1->frxReport1.PrepareReport());
        const QStringList listed = listedRows(Form1->frxReport1.Prepared());
        QCOMPARE(listed.size(), 3);
        // With ID 1 gone, the first listed row is ID 2, the one with the edited address.
        QVERIFY2(listed[0].contains(QStringLiteral("Hauptstraße 2")), qPrintable(listed.join('\n')));
    }

    void aServerThatIsNotThereGivesOneBoxAndTheNextActionConnectsAgain() {
        // Stopped before the session is made, so that opening the window is what meets the missing
        // server.
        server->stop();
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        const QStringList errors = session.sink.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QString::fromStdString(server->socketDir())) && errors[0].contains("tester"),
                 qPrintable(errors[0]));
        QVERIFY(!Form1->ADOTable1.Active());
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);

        // Still down: the action says there is no connection, and why.
        insertContact(QStringLiteral("Nobody"));
        // Leaves out the error from start-up, so what remains is what the insert added.
        const QStringList later = session.sink.texts(MessageKind::Error).mid(1);
        QCOMPARE(later.size(), 1);
        QVERIFY2(later[0].startsWith("ADOTable1: Working offline: there is no connection to the database server, and "
                                     "connecting again failed; nothing was read or stored. Could not connect to the "
                                     "PostgreSQL server '" +
                                     QString::fromStdString(server->socketDir())),
                 qPrintable(later[0]));

        // Back: the next action connects, reads the table and stores the contact.
        server->start();
        insertContact(QStringLiteral("Zoë"));
        // Still the two errors from before: the insert that connected again added none.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 2);
        // Three contacts from init and "Zoë" make four; "Nobody", refused while the server was
        // down, must not turn up later.
        QCOMPARE(serverRows(*server).size(), 4);
        QCOMPARE(serverRows(*server).last().at(1), QStringLiteral("Zoë"));
        // The grid was empty until now, so IDs 1 to 3 showing proves that the table was read as
        // well as written.
        QCOMPARE(visibleIds(), (QList<int>{1, 2, 3, 4}));
    }

    // No box when the server goes: a line in the window says so, and says
    // when it is back; what changed meanwhile then shows, the current
    // contact kept.
    void theStatusBarSaysWhenTheServerIsAwayAndWhenItIsBack() {
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        QVERIFY(session.sink.messages.isEmpty());
        QCOMPARE(Form1->statusBar()->currentMessage(), QString());
        selectId(2);
        server->stop();
        // The check is repeated while events are handled, which gives the window the chance to
        // notice the loss.
        QTRY_COMPARE_WITH_TIMEOUT(Form1->statusBar()->currentMessage(), ServerLink::kOffline, 5000);
        server->start();
        // Written past the window, so the row can show there just if the window reads the table
        // again.
        server->exec("INSERT INTO \"Table1\" (firstname) VALUES ('Meanwhile')");
        QTRY_COMPARE_WITH_TIMEOUT(Form1->statusBar()->currentMessage(), ServerLink::kBack, 40000);
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), (QList<int>{1, 2, 3, 4}), 5000);
        // Reading again must not move the current contact from ID 2 back to the first row.
        QCOMPARE(Form1->ADOTable1.FieldByName("ID").AsInteger(), 2);
        QVERIFY(session.sink.messages.isEmpty());
    }

    // Down at start-up: one box, then the window connects by itself.
    void aServerDownAtStartUpIsReadOnceItIsBack() {
        server->stop();
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QCOMPARE(Form1->statusBar()->currentMessage(), ServerLink::kOffline);
        server->start();
        QTRY_COMPARE_WITH_TIMEOUT(Form1->statusBar()->currentMessage(), ServerLink::kBack, 40000);
        // Compared at once, without a retry: by the time the line says the server is back, the
        // rows must be in.
        QCOMPARE(visibleIds(), (QList<int>{1, 2, 3}));
        // Counts messages of all kinds, so connecting again may not add even a notice to the one
        // box from start-up.
        QCOMPARE(session.sink.messages.size(), 1);
    }

    // A port that never answers the login: one wait with a box that says
    // what it waits for, one error box, not the same wait twice.
    void aServerThatNeverAnswersIsWaitedForOnce() {
        pgtest::SilentPort silent;
        const QString where = QStringLiteral("127.0.0.1:%1").arg(silent.port());
        QStringList labels;
        QTimer watch;
        // The wait happens inside the session's constructor, so the test can't look at the box
        // itself. The timer gets its turn there just if the wait lets events through. A text is
        // noted once, however many ticks see it.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QProgressDialog*>(w);
                    box && box->isVisible() && !labels.contains(box->labelText()))
                    labels << box->labelText();
        });
        // Must run before the session is made. At 100 ms a tick, about ten looks fit into the 1 s
        // connect timeout.
        watch.start(100);
        ContactBookSession session(QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=contacts;"
                                                  "User=tester;Connect Timeout=1")
                                       .arg(silent.port()));
        watch.stop();
        const QStringList errors = session.sink.texts(MessageKind::Error);
        // A second attempt with the same wait would show up as a second error.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0], "ADOConnection1: Could not connect to the PostgreSQL server '" + where +
                                "' as user 'tester': no answer within 1 s.");
        QCOMPARE(labels, QStringList{"Waiting for the database server.\nTrying to connect to the PostgreSQL server '" +
                                     where + "'..."});
    }

    // Connecting again is the program's own doing: with a port that takes
    // the login and never answers, only the user's start-up attempt waits in
    // the box; the attempts after it neither show one nor hold the window.
    void attemptsToConnectAgainNeverWaitInTheBox_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("attempts");
        QTest::newRow("Connect Timeout=2") << QStringLiteral(";Connect Timeout=2") << 2;
        QTest::newRow("no time limit") << QString() << 1;
    }
    void attemptsToConnectAgainNeverWaitInTheBox() {
        QFETCH(QString, limit);
        QFETCH(int, attempts);
        pgtest::SilentPort silent;
        RecordedWaits waits;
        waits.answer = [](const RecordedWaits::Report& r) { return r.waitedMs < 500; };  // Cancel at start-up
        ContactBookSession session(
            QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=contacts;User=tester%2")
                .arg(silent.port())
                .arg(limit));
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QVERIFY(!waits.seen.empty());
        waits.seen.clear();
        waits.quietSteps = 0;
        const int startUp = silent.taken();
        QTRY_VERIFY_WITH_TIMEOUT(silent.taken() >= startUp + attempts, 60000);
        QCOMPARE(waits.boxes(), std::vector<std::string>{});
        QCOMPARE(waits.quietSteps, 0);
        QCOMPARE(Form1->statusBar()->currentMessage(), ServerLink::kOffline);
        QCOMPARE(session.sink.messages.size(), 1);
    }

    void aHostOfAnyLengthGivesABoxThatFitsTheScreen() {
        // Far longer than any screen is wide, and without a blank at which the text could wrap.
        const QString host(100000, QChar(u'h'));
        ContactBookSession session(
            QStringLiteral("Provider=PostgreSQL;Host=%1;Port=5432;Database=contacts;User=tester").arg(host));
        const QStringList errors = session.sink.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("ADOConnection1: Could not connect to the PostgreSQL server 'hhhh"),
                 qPrintable(errors[0].left(300)));
        // Both limits matter: the longest word sets the box's width, the whole length its height.
        QVERIFY2(longestWord(errors[0]) <= 120 && errors[0].size() < 1000, qPrintable(errors[0].left(300)));
        // U+2026 is the ellipsis; it shows the reader that the name was cut.
        QVERIFY2(errors[0].contains(QChar(0x2026)), qPrintable(errors[0].left(300)));
    }

    void aPasswordInTheSettingIsRefusedAndNeverShown() {
        ContactBookSession session(QString::fromStdString(server->connectionString("Password=hunter2")));
        const QStringList errors = session.sink.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("password file"), qPrintable(errors[0]));
        // Looks through the errors for the password itself, since a message that quotes the
        // connection string would give it away.
        QVERIFY(!errors.join('\n').contains("hunter2"));
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
    }

    // The server process stops answering while it has the change: the
    // dialog says the outcome is not known; once the server answers again,
    // OK says what became of the change and shows the row as stored, and
    // the OK after that stores the edit.
    void aChangeTheServerDidNotConfirmIsFoundOutAndTheNextEditWorks() {
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        QVERIFY(session.sink.messages.isEmpty());
        // Asked right after the window connected and before the test runs queries of its own,
        // which could make a newer process.
        const int backend = server->newestClientProcess();
        // kill() with 0 or a negative number would signal a whole group of processes, perhaps the
        // test itself.
        QVERIFY(backend > 0);
        selectId(2);
        QStringList said;
        duringModal([] { Form1->Button2->click(); },
                    [&](QWidget*) {
                        Form3->Edit4->setText(QStringLiteral("555-new"));
                        // A stopped process keeps its connection open but answers nothing, so the
                        // change goes out and no result comes back.
                        QCOMPARE(kill(backend, SIGSTOP), 0);
                        Form3->Button1->click();
                        // Lets the process carry on with whatever had reached it before the window
                        // gave up.
                        kill(backend, SIGCONT);
                        // The process ends once it has done what it had.
                        QElapsedTimer waited;
                        // Waits at most 20 s, in steps of 50 ms. If the next OK came while the old
                        // process was still at work, the outcome might not be settled yet.
                        waited.start();
                        while (server->processExists(backend) && waited.elapsed() < 20000) QTest::qWait(50);
                        Form3->Button1->click();
                        // Copied before the third OK, so that it holds just what the first two
                        // said.
                        said = session.sink.texts(MessageKind::Error);
                        Form3->Button1->click();
                    });
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].contains("the connection was closed, so whether the attempt to store the change in table "
                                  "'Table1' succeeded is not known yet."),
                 qPrintable(said[0]));
        const QString phone = serverRows(*server).at(1).at(4);
        const bool stored = phone == QStringLiteral("555-new");
        QVERIFY2(stored || phone == QStringLiteral("555-2"), qPrintable(phone));
        QCOMPARE(said[1], QStringLiteral("ADOTable1: The change that the server did not confirm earlier %1 The row "
                                         "now shows what the server holds. Nothing else was done; do your next "
                                         "change again.")
                              .arg(stored ? "was stored after all." : "was not stored; the row is as it was."));
        // The third OK added no error, so the edit went through.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 2);
        QVERIFY(!Form3->isVisible());
        QCOMPARE(serverRows(*server).at(1).at(4), QStringLiteral("555-new"));
        // Row 1 is ID 2. The phone is column 3 in the grid but field 4 in serverRows, which has
        // the ID in front.
        QCOMPARE(Form1->DBGrid1->model()->index(1, 3).data().toString(), QStringLiteral("555-new"));
    }
};

int main(int argc, char** argv) { return runContactBookTests<ContactBookOnServerTest>(argc, argv); }

#include "tst_ContactBookOnServer.moc"
