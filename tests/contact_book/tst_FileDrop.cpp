// vCard and CSV files dropped on the real main window, on a real file: the
// question, the import, a refusal, a damaged file and a cancelled store.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>

#include "ContactBookTesting.h"
#include "Unit1.h"

namespace {

const QString kFiles = QStringLiteral(EXCHANGE_FILES);

// Builds what a file manager puts into a drag: a list of file URLs. The caller owns the data and
// must keep it until the event has been handled, as the events hold a bare pointer.
std::unique_ptr<QMimeData> urlsOf(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

bool entered(const QStringList& paths) {
    const auto data = urlsOf(paths);
    QDragEnterEvent event(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so a true result can only come from its handling.
    event.setAccepted(false);
    QApplication::sendEvent(Form1, &event);
    return event.isAccepted();
}

// As a real drag: it enters the window, then drops (Qt delivers a drop only
// to the window the drag entered).
void drop(const QStringList& paths) {
    // A refused drag ends this helper before the drop is sent. QVERIFY returns from the helper
    // alone, and the calling test goes on with a failure recorded.
    QVERIFY(entered(paths));
    const auto data = urlsOf(paths);
    QDropEvent event(QPointF(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the drop was handled, so the callers can check messages and rows on
    // the next line.
    QApplication::sendEvent(Form1, &event);
}

QString writeCards(const QString& path, int count) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i)
        file.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Last%1;First%1;;;\r\nTEL:555-%1\r\nEND:VCARD\r\n")
                       .arg(i)
                       .toUtf8());
    return path;
}

}  // namespace

class FileDropTest : public QObject {
    Q_OBJECT
private slots:
    void contactFilesAreWelcomeOthersAreNot() {
        ContactBookSession session;
        QVERIFY(entered({kFiles + "/vobject_cards.vcf"}));
        // One contact file among those dragged is enough for a welcome.
        QVERIFY(entered({kFiles + "/outlook_style.csv", kFiles + "/read_with_vobject.py"}));
        QVERIFY(!entered({kFiles + "/read_with_vobject.py"}));
    }

    void droppedFilesAreImportedAfterTheQuestion() {
        ContactBookSession session;
        session.sink.answer = true;
        const int before = Form1->ADOTable1.RecordCount();
        drop({kFiles + "/vobject_cards.vcf", kFiles + "/outlook_style.csv"});
        QCOMPARE(session.sink.texts(MessageKind::Question),
                 QStringList{"Import from vobject_cards.vcf, outlook_style.csv: 8 new, 0 updated, 0 unchanged, 2 "
                             "skipped?"});
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{});
        QCOMPARE(Form1->ADOTable1.RecordCount(), before + 8);
        QCOMPARE(readRows(session.databasePath()).size(), before + 8);
        QCOMPARE(readRows(session.databasePath()).last().mid(1),
                 (QStringList{"Zoë", "Núñez", "Calle Mayor 5\r\n2º B, Madrid, 28013, Spain", "600 111 222"}));
        QCOMPARE(Form1->ADOTable1.FieldByName("lastname").AsString(), std::string("Núñez"));

        // The same file again: its cards have no UID, and each is there in all four fields.
        drop({kFiles + "/vobject_cards.vcf"});
        QCOMPARE(session.sink.texts(MessageKind::Question).size(), 1);
        QCOMPARE(session.sink.texts(MessageKind::Information).last(),
                 QStringLiteral("Nothing to import from vobject_cards.vcf: 0 new, 0 updated, 0 unchanged, 6 skipped."));
        QCOMPARE(readRows(session.databasePath()).size(), before + 8);
    }

    void noToTheQuestionOrADamagedFileStoresNothing() {
        ContactBookSession session;
        const QByteArray before = fileBytes(session.databasePath());
        session.sink.answer = false;
        drop({kFiles + "/vobject_cards.vcf"});
        QCOMPARE(session.sink.texts(MessageKind::Question).size(), 1);

        session.sink.answer = true;
        const QString cut = QDir::current().filePath("cut.vcf");
        writeCards(cut, 300);
        QFile file(cut);
        file.resize(file.size() - 15);
        drop({kFiles + "/vobject_cards.vcf", cut});
        // Still the one question from the first drop: the damaged file is found before anything is
        // asked, and the good file beside it is not imported either.
        QCOMPARE(session.sink.texts(MessageKind::Question).size(), 1);
        QCOMPARE(
            session.sink.texts(MessageKind::Error),
            QStringList{cut + ", line 1499: the file ends inside the card begun on line 1496. Nothing was imported."});
        QCOMPARE(fileBytes(session.databasePath()), before);
    }

    void cancelOnTheProgressBoxStoresNothing() {
        ContactBookSession session;
        session.sink.answer = true;
        const QByteArray before = fileBytes(session.databasePath());
        const int count = Form1->ADOTable1.RecordCount();
        bool cancelled = false;
        // Runs in the first event processing of the store (the file is read
        // before, with a box of its own).
        QTimer watch;
        // A timer of 0 ms fires whenever events are processed, also from inside the import. The
        // label tells the store's box from the one shown while reading, and the flag makes it
        // cancel once.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (auto* box : Form1->findChildren<QProgressDialog*>()) {
                if (cancelled || box->labelText() != QStringLiteral("Importing contacts...")) continue;
                box->cancel();
                cancelled = true;
            }
        });
        watch.start(0);
        drop({writeCards(QDir::current().filePath("many.vcf"), 5000)});
        // Without this check the test would also pass if the box had never appeared.
        QVERIFY(cancelled);
        // Rows stored before the cancel must be undone: the file has to match byte for byte, and
        // the open table must count as before.
        QCOMPARE(fileBytes(session.databasePath()), before);
        QCOMPARE(Form1->ADOTable1.RecordCount(), count);
    }
};

int main(int argc, char** argv) { return runContactBookTests<FileDropTest>(argc, argv); }

#include "tst_FileDrop.moc"
