// The contact book on a Jet file: it shows and searches the contacts and
// prints both reports; the first change asks to convert the file, a no
// changes nothing, a yes converts, keeps the original bytes as a backup and
// stores the change.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "ContactBookTesting.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

namespace {

// The path where the backup is expected: beside the database, under a fixed name.
QString backupPath(const ContactBookSession& session) {
    return QFileInfo(session.databasePath()).dir().filePath("Database1.jet-backup.mdb");
}

// SQLite files begin with this text, so it tells a converted file from a Jet one by content; the
// file keeps its .mdb name either way.
bool isSqlite(const QString& path) { return fileBytes(path).startsWith("SQLite format 3"); }

}  // namespace

class JetDatabaseTest : public QObject {
    Q_OBJECT
private slots:
    // Reading, searching and printing must work on the Jet file without any message, and so
    // without the question about converting it.
    void showsSearchesAndPrintsTheContacts() {
        ContactBookSession session(ContactBookSession::Data::Jet);
        QVERIFY(session.sink.messages.isEmpty());
        QCOMPARE(visibleIds(), (QList<int>{1, 2, 3, 4, 5, 6}));
        Form1->Edit1->setText("müller");
        QCOMPARE(visibleIds(), (QList<int>{1}));
        // Clearing the search brings back all rows; the one selected next is not among the matches
        // for "müller".
        Form1->Edit1->setText("");
        selectId(4);
        QCOMPARE(QString::fromStdString(Form1->ADOTable1.FieldByName("firstname").AsString()), QString("Łukasz"));

        int previews = 0;
        // The observer counts each preview and closes it, so the modal run can end without a user.
        TfrxReport::setPreviewObserver([&](QDialog* dialog) {
            ++previews;
            dialog->close();
        });
        for (const char* entry : {"Print1", "Printcurrent1"})
            duringModal([&] { Form1->findChild<QAction*>(entry)->trigger(); });
        // The observer refers to the local counter, so it has to be removed before this function
        // returns.
        TfrxReport::setPreviewObserver({});
        QCOMPARE(previews, 2);
        QVERIFY(session.sink.messages.isEmpty());
    }

    void declinedConversionChangesNothing() {
        ContactBookSession session(ContactBookSession::Data::Jet);
        const QByteArray original = fileBytes(session.databasePath());
        session.sink.answer = false;
        // The insert is the first change, so its OK button brings up the question, which is
        // answered with no.
        Form2->show();
        Form2->Edit1->setText("Ingrid");
        Form2->Button1->click();

        QCOMPARE(session.sink.texts(MessageKind::Question).size(), 1);
        QVERIFY(session.sink.texts(MessageKind::Question)[0].contains(backupPath(session)));
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QVERIFY(session.sink.texts(MessageKind::Error)[0].contains("was not converted"));
        // The dialog stays open with the typed name, so a refusal does not cost the user the
        // input.
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->Edit1->text(), QString("Ingrid"));
        QCOMPARE(fileBytes(session.databasePath()), original);
        // A no must leave no trace on disk: neither changed bytes nor a backup.
        QVERIFY(!QFile::exists(backupPath(session)));
        QCOMPARE(visibleIds(), (QList<int>{1, 2, 3, 4, 5, 6}));
        Form2->close();
    }

    void acceptedConversionStoresTheChangeAndKeepsTheOriginal() {
        ContactBookSession session(ContactBookSession::Data::Jet);
        const QByteArray original = fileBytes(session.databasePath());
        session.sink.answer = true;

        // An edit first: the question comes once, then the change is stored.
        selectId(3);
        Form3->show();
        Form3->Edit3->setText("Kungsgatan 1");
        Form3->Button1->click();
        QCOMPARE(session.sink.texts(MessageKind::Question).size(), 1);
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList());
        QVERIFY(!Form3->isVisible());
        QVERIFY(isSqlite(session.databasePath()));
        // The backup holds the bytes from before the conversion, without the edit that set it off.
        QCOMPARE(fileBytes(backupPath(session)), original);

        // Later writes go straight to the converted file; IDs go on after the largest.
        Form2->show();
        Form2->Edit1->setText("Ingrid");
        Form2->Button1->click();
        selectId(2);
        Form1->ADOTable1.Delete();
        // The total is still one question, now that an insert and a delete have followed the edit.
        QCOMPARE(session.sink.texts(MessageKind::Question).size(), 1);
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList());

        const QList<QStringList> rows = readRows(session.databasePath());
        // Six contacts, one added and one deleted, make six again. ID 2 is gone, so rows[1] is the
        // edited ID 3, and the new row has 7, one above the largest ID of 6.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[1], (QStringList{"3", "Zoë", "Ångström", "Kungsgatan 1", "555-0103"}));
        QCOMPARE(rows.last(), (QStringList{"7", "Ingrid", "", "", ""}));
        QCOMPARE(visibleIds(), (QList<int>{1, 3, 4, 5, 6, 7}));
        // Checked again at the end because later writes must not touch the backup either.
        QCOMPARE(fileBytes(backupPath(session)), original);
    }
};

int main(int argc, char** argv) { return runContactBookTests<JetDatabaseTest>(argc, argv); }
#include "tst_JetDatabase.moc"
