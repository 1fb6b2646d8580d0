// The contact book pointed at a PostgreSQL server by its settings file: the
// same grid, search, dialogs and reports as on a file, and the two error
// boxes with an empty grid when the server is not there.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "ContactBookTesting.h"
#include "PgTestServer.h"
#include "PreparedReport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

namespace {

// PostgreSQL folds unquoted names to lower case, so "ID" and "Table1" need their quotes. The order
// by ID makes the result comparable as a list. A '|' inside a text would split into an extra
// field.
QList<QStringList> serverRows(const pgtest::Server& server)
{
    QList<QStringList> rows;
    for (const std::string& row :
         server.rows("SELECT \"ID\", firstname, lastname, address, phone FROM \"Table1\" ORDER BY \"ID\""))
        rows << QString::fromStdString(row).split('|');
    return rows;
}

// The data rows of the listing, one joined line per row.
QStringList listedRows(const PreparedReport& report)
{
    QStringList rows;
    // No kept item has a negative dataRow, so the first one opens a line. Items of one row must be
    // adjacent: dataRow values -1, 0, 0, 1 give two lines, the first with two texts.
    int current = -1;
    for (const PreparedPage& page : report.pages)
        for (const DrawItem& item : page.items) {
            if (item.dataRow < 0)
                continue;
            if (item.dataRow != current)
                rows << QString(), current = item.dataRow;
            rows.last() += item.text + '|';
        }
    return rows;
}

}  // namespace

// Qt Test calls initTestCase once and init before each test, so every test starts with a running
// server and the same three contacts. The server is shared and only pointed to here.
class ContactBookOnServerTest : public QObject {
    Q_OBJECT

    pgtest::Server* server = nullptr;

private slots:
    void initTestCase()
    {
        try {
            server = &pgtest::shared();
        } catch (const std::exception& e) {
            // Without a server the run is skipped, unless mustRun demands one; then the same
            // reason counts as a failure.
            if (pgtest::mustRun())
                QFAIL(e.what());
            QSKIP(e.what());
        }
    }

    void init()
    {
        // A test that stopped the server may have failed before starting it again.
        if (!server->running())
            server->start();
        // The rows cover an apostrophe, a missing address and letters outside ASCII. The tests
        // rely on their getting the IDs 1 to 3 in this order.
        server->createContacts({{"Ann", "O'Brien", std::nullopt, "555-1"},
                                {"Jürgen", "Groß", "Straße 1", "555-2"},
                                {"Łukasz", "Müller", "Ring 5", "555-3"}});
    }

    void gridSearchDialogsAndReportsWorkOnTheServer()
    {
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        // The conditional keeps first() from running on an empty list, since the message may be
        // evaluated even when the check passes.
        QVERIFY2(session.sink.messages.isEmpty(),
                 session.sink.messages.isEmpty() ? "" : qPrintable(session.sink.messages.first().text));
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 3);
        QCOMPARE(Form1->DBGrid1->model()->index(1, 1).data().toString(), QStringLiteral("Groß"));

        // Upper-case "MÜLL" has to find "Müller", so the search must fold case beyond ASCII as
        // well.
        Form1->Edit1->setText(QStringLiteral("MÜLL"));
        QCOMPARE(visibleIds(), QList<int>{3});
        Form1->Edit1->clear();

        // The click does not return while the dialog is open, so the second function fills in and
        // confirms the dialog meanwhile.
        duringModal([] { Form1->Button1->click(); },
                    [](QWidget*) {
                        Form2->Edit1->setText(QStringLiteral("Zoë"));
                        Form2->Edit2->setText(QStringLiteral("Ng"));
                        Form2->Button1->click();
                    });
        QCOMPARE(visibleIds().last(), 4);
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

        // Row 1 was deleted, row 2 has its new address, and the contact entered without address or
        // phone reads as two empty fields.
        const QList<QStringList> expected = {{"2", "Jürgen", "Groß", "Hauptstraße 2", "555-2"},
                                             {"3", "Łukasz", "Müller", "Ring 5", "555-3"},
                                             {"4", "Zoë", "Ng", "", ""}};
        QCOMPARE(serverRows(*server), expected);
        QCOMPARE(visibleIds(), (QList<int>{2, 3, 4}));

        QVERIFY(Form1->frxReport1.PrepareReport());
        const QStringList listed = listedRows(Form1->frxReport1.Prepared());
        QCOMPARE(listed.size(), 3);
        // With row 1 gone, the first listed line belongs to ID 2.
        QVERIFY2(listed[0].contains(QStringLiteral("Hauptstraße 2")), qPrintable(listed.join('\n')));
    }

    void aServerThatIsNotThereGivesTwoBoxesAndAnEmptyGrid()
    {
        // The stop has to come before the session, which connects on its own.
        server->stop();
        ContactBookSession session(QString::fromStdString(server->connectionString()));
        const QStringList errors = session.sink.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 2);
        for (const QString& error : errors)
            QVERIFY2(error.contains(QString::fromStdString(server->socketDir())) && error.contains("tester"),
                     qPrintable(error));
        QVERIFY(!Form1->ADOTable1.Active());
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
        // A failed check above returns before this line; init then restarts the server for the
        // next test.
        server->start();
    }

    void aPasswordInTheSettingIsRefusedAndNeverShown()
    {
        ContactBookSession session(QString::fromStdString(server->connectionString("Password=hunter2")));
        const QStringList errors = session.sink.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[0].contains("password file"), qPrintable(errors[0]));
        // Joining the texts checks both boxes at once for the password.
        QVERIFY(!errors.join('\n').contains("hunter2"));
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
    }
};

int main(int argc, char** argv)
{
    return runContactBookTests<ContactBookOnServerTest>(argc, argv);
}

#include "tst_ContactBookOnServer.moc"
