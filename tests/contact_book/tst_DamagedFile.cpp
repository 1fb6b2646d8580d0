// The contact book on a file damaged far from its start: SQLite opens it and
// counts every row, and the background read fails at row 59,000 of 60,000.
// The user hears of it once, with the file named and a way to rescue it;
// the grid keeps the rows that arrived, nothing reads past them, and writes
// are refused with the file left byte for byte as it was.
#include <QApplication>
#include <QtTest>

#include "ContactBookTesting.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

namespace {

constexpr int kArrived = 58999;

void clickRow(int row) {
    TDBGrid* grid = Form1->DBGrid1;
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

}  // namespace

class DamagedFileTest : public QObject {
    Q_OBJECT

private slots:
    // Open, click a row, Ctrl+End, "Edit", "OK"; then "Insert", "OK". The
    // read's end is heard of first, or only once "Edit" waits for the last
    // row, which never comes.
    void damageFoundByTheReadIsToldOnceAndNothingIsWritten_data() {
        QTest::addColumn<bool>("endFirst");
        QTest::newRow("the read's end comes first") << true;
        QTest::newRow("Edit waits for a row that never comes") << false;
    }

    void damageFoundByTheReadIsToldOnceAndNothingIsWritten() {
        QFETCH(bool, endFirst);
        std::optional<RowGate> gate;
        if (!endFirst) gate.emplace();
        ContactBookSession session(ContactBookSession::Data::BigDamaged);
        const QString path = session.databasePath();
        const QByteArray before = fileBytes(path);
        TADOTable& table = Form1->ADOTable1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        if (endFirst)
            QTRY_COMPARE_WITH_TIMEOUT(session.sink.texts(MessageKind::Error).size(), 1, 20000);
        else
            QCOMPARE(Form1->DBGrid1->model()->rowCount(), ContactBookSession::kBigRows);

        clickRow(3);
        QTest::keyClick(Form1->DBGrid1, Qt::Key_End, Qt::ControlModifier);
        if (gate) gate->open = true;
        QString shown;
        duringModal([] { Form1->Button2->click(); },
                    [&](QWidget* dialog) {
                        if (dialog != Form3) return;
                        shown = Form3->Edit1->text();
                        Form3->Edit4->setText("555-0000");
                        Form3->Button1->click();
                        if (Form3->isVisible()) Form3->Button2->click();
                    });
        if (gate) gate->release();
        QApplication::processEvents();

        QStringList errors = session.sink.texts(MessageKind::Error);
        QVERIFY2(!errors.isEmpty(), "nobody heard of the damage");
        const QString damaged = errors.takeFirst();
        for (const QString& part :
             {QString("Only 58999 of the table's 60000 rows could be read."),
              QString("The database file '%1' is damaged.").arg(path), QString("sqlite3 Database1.mdb \".recover\"")})
            QVERIFY2(damaged.contains(part), qPrintable(damaged));
        QCOMPARE(Form1->DBGrid1->model()->rowCount(), kArrived);
        QCOMPARE(table.CurrentIndex(), kArrived - 1);
        QCOMPARE(QString::fromStdString(table.FieldByName("firstname").AsString()), QString("First58999"));
        if (endFirst) {
            // The dialog showed the last row that arrived; OK was refused.
            QCOMPARE(shown, QString("First58999"));
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].startsWith("ADOTable1: Changes are refused"), qPrintable(errors[0]));
        } else {
            // The row Edit asked for never came: that is the one message,
            // and no dialog opened.
            QVERIFY(shown.isNull());
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        }

        session.sink.messages.clear();
        duringModal([] { Form1->Button1->click(); },
                    [](QWidget* dialog) {
                        if (dialog != Form2) return;
                        Form2->Edit1->setText("Ingrid");
                        Form2->Button1->click();
                    });
        errors = session.sink.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("ADOTable1: Changes are refused") && errors[0].contains("is damaged"),
                 qPrintable(errors[0]));
        QCOMPARE(table.RecordCount(), kArrived);
        QApplication::processEvents();
        QCOMPARE(session.sink.messages.size(), 1);
        QVERIFY(fileBytes(path) == before);
    }
};

int main(int argc, char** argv) { return runContactBookTests<DamagedFileTest>(argc, argv); }
#include "tst_DamagedFile.moc"
