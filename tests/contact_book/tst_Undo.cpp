// Ctrl+Z and Ctrl+Shift+Z in the real main window on a real file: each
// change (insert, edit, delete, a whole import) taken back and made again
// leaves the file as it was; the search box's own typing comes first; an
// undo of a contact someone else changed since is refused.
#include <sqlite3.h>

#include <QAccessible>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QStatusBar>
#include <QtTest>

#include "ContactBookTesting.h"
#include "ContactCards.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

namespace {

const QString kChanged = QStringLiteral(
    "ADOTable1: The row was changed by another program since it was read; nothing was stored. It now shows their "
    "change: make yours again if it still applies.");
const QString kDeleted =
    QStringLiteral("ADOTable1: The row was deleted by another program since it was read; nothing was stored.");

// Every row of a query as stored, cells joined by '|'; empty when the table is missing.
QStringList queryRows(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QStringList rows;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                cells << (sqlite3_column_type(stmt, i) == SQLITE_NULL
                              ? QStringLiteral("<null>")
                              : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                  sqlite3_column_bytes(stmt, i)));
            rows << cells.join('|');
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// What an undo must bring back: the contacts and, where the file keeps them, their cards.
struct Stored {
    QStringList contacts, cards;
    bool operator==(const Stored&) const = default;
};

Stored stored(const QString& path) {
    return {
        queryRows(path, "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID"),
        queryRows(
            path,
            (QByteArray("SELECT row_id, key, body, changed_ms FROM ") + kCardTable + " ORDER BY row_id").constData())};
}

bool keepsCards(const QString& path) {
    return !queryRows(path, (QByteArray("SELECT 1 FROM sqlite_master WHERE name = '") + kCardTable + "'").constData())
                .isEmpty();
}

char* toString(const Stored& s) {
    return QTest::toString(s.contacts.join('\n') + "\n--- cards:\n" + s.cards.join('\n'));
}

// The row as the file holds it, in field order; nullopt when it is gone.
std::optional<RowValues> fileRow(const QString& path, int id) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID, firstname, lastname, address, phone FROM Table1 WHERE ID = ?", -1, &stmt,
                       nullptr);
    sqlite3_bind_int(stmt, 1, id);
    std::optional<RowValues> row;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        row.emplace();
        for (int i = 0; i < 5; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row->push_back(
                text ? std::optional<std::string>(std::string(text, std::size_t(sqlite3_column_bytes(stmt, i))))
                     : std::nullopt);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return row;
}

QString status() { return Form1->statusBar()->currentMessage(); }

void showMainWindow() {
    Form1->show();
    QApplication::setActiveWindow(Form1);
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->DBGrid1->setFocus();
}

// As the user does: in the main window, to whatever has its focus.
void press(const QKeySequence& keys) {
    if (!Form1->isActiveWindow()) {
        QApplication::setActiveWindow(Form1);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    QWidget* focus = Form1->focusWidget();
    QTest::keySequence(focus ? focus : Form1, keys);
}
const QKeySequence kUndo(Qt::CTRL | Qt::Key_Z);
const QKeySequence kRedo(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
const QKeySequence kRedoToo(Qt::CTRL | Qt::Key_Y);

void insertContact(const QStringList& texts) {
    duringModal([] { Form1->Button1->click(); },
                [&](QWidget*) {
                    QLineEdit* const edits[] = {Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4};
                    for (int i = 0; i < 4; ++i) edits[i]->setText(texts[i]);
                    Form2->Button1->click();
                });
}

void editContact(int id, int box, const QString& text) {
    selectId(id);
    duringModal([] { Form1->Button2->click(); },
                [&](QWidget*) {
                    QLineEdit* const edits[] = {Form3->Edit1, Form3->Edit2, Form3->Edit3, Form3->Edit4};
                    edits[box]->setText(text);
                    Form3->Button1->click();
                });
}

void deleteContact(int id) {
    selectId(id);
    duringModal([] { Form1->Button3->click(); }, [](QWidget*) { Form4->Button1->click(); });
}

void importCards(const QString& path, const QByteArray& cards) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cards);
    file.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &drop);
}

const QByteArray kTwoCards =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Quist;Pia;;;\r\nFN:Pia Quist\r\nTEL;TYPE=cell:555-0201\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ruud;Sem;;;\r\nFN:Sem Ruud\r\nADR:;;Dorpsstraat 3;Ede;;;\r\nEND:VCARD\r\n";

}  // namespace

class UndoTest : public QObject {
    Q_OBJECT
private slots:
    void eachChangeIsTakenBackAndMadeAgain() {
        ContactBookSession session;
        session.sink.answer = true;
        showMainWindow();
        const QString path = session.databasePath();
        QList<Stored> states{stored(path)};
        const struct Change {
            std::function<void()> make;
            QString done, undone;
        } changes[] = {
            {[] {
                 insertContact({"Ida", "Berg", "Kade 1", "555-0107"});
             },
             "Added Ida Berg. Ctrl+Z takes the contact away again.",
             "Took away Ida Berg again. Ctrl+Shift+Z adds the contact back."},
            {[] { editContact(3, 2, "Kungsgatan 1"); },
             QString::fromUtf8("Changed Zoë Ångström. Ctrl+Z puts back what the contact held."),
             QString::fromUtf8("Put back what Zoë Ångström held before the change. Ctrl+Shift+Z makes the change "
                               "again.")},
            {[] { deleteContact(1); }, QString::fromUtf8("Deleted Anna Müller. Ctrl+Z brings the contact back."),
             QString::fromUtf8("Brought back Anna Müller. Ctrl+Shift+Z deletes the contact again.")},
            {[] { deleteContact(6); }, "Deleted a contact without any text. Ctrl+Z brings the contact back.",
             "Brought back a contact without any text. Ctrl+Shift+Z deletes the contact again."},
            {[] { importCards(QDir::current().filePath("two.vcf"), kTwoCards); },
             "Imported two.vcf: 2 new, 0 updated, 0 unchanged, 0 skipped. Ctrl+Z takes the whole import back.",
             "Took back the import of two.vcf: 2 new contacts taken away, 0 put back as they were. Ctrl+Shift+Z "
             "imports them again."},
            // One that came with a card, which comes back with it.
            {[] { deleteContact(9); }, "Deleted Sem Ruud. Ctrl+Z brings the contact back.",
             "Brought back Sem Ruud. Ctrl+Shift+Z deletes the contact again."},
        };
        for (const Change& change : changes) {
            change.make();
            QCOMPARE(status(), change.done);
            states << stored(path);
            QVERIFY(states.last() != states[states.size() - 2]);
        }
        // Where the file keeps cards, the imported contacts brought theirs: the comparisons hold them.
        if (keepsCards(path)) QCOMPARE(states[5].cards.size(), 2);
        // Screen readers hear the status bar's line as its name.
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Form1->statusBar());
        QCOMPARE(bar->role(), QAccessible::StatusBar);
        QCOMPARE(bar->text(QAccessible::Name), std::end(changes)[-1].done);

        for (int i = int(std::size(changes)) - 1; i >= 0; --i) {
            press(kUndo);
            QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{});
            QCOMPARE(status(), changes[i].undone);
            QCOMPARE(stored(path), states[i]);
        }
        press(kUndo);
        QCOMPARE(status(), QStringLiteral("Nothing to undo."));
        QCOMPARE(stored(path), states[0]);
        // The grid shows them all again (those brought back at its end, as new ones come).
        QList<int> shown = visibleIds();
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (QList<int>{1, 2, 3, 4, 5, 6}));

        for (int i = 0; i < int(std::size(changes)); ++i) {
            press(i % 2 ? kRedoToo : kRedo);
            QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{});
            QCOMPARE(status(), changes[i].done);
            QCOMPARE(stored(path), states[i + 1]);
        }
        press(kRedo);
        QCOMPARE(status(), QStringLiteral("Nothing to redo."));
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{});

        // A new change after an undo: what was taken back cannot come again.
        press(kUndo);
        insertContact({"Jon", "Ek", "", ""});
        press(kRedo);
        QCOMPARE(status(), QStringLiteral("Nothing to redo."));
    }

    void theSearchBoxUndoesItsOwnTypingFirst() {
        ContactBookSession session;
        showMainWindow();
        const QString path = session.databasePath();
        const Stored before = stored(path);
        deleteContact(2);
        const Stored deleted = stored(path);
        Form1->Edit1->setFocus();
        QTest::keyClicks(Form1->Edit1, "mu");
        QCOMPARE(visibleIds(), QList<int>{5});

        press(kUndo);
        QCOMPARE(Form1->Edit1->text(), QString());
        QCOMPARE(stored(path), deleted);
        press(kUndo);
        QCOMPARE(stored(path), before);
        QCOMPARE(Form1->Edit1->text(), QString());
        // Made again in the order taken back: the contact first, then the typing.
        press(kRedo);
        QCOMPARE(stored(path), deleted);
        QCOMPARE(Form1->Edit1->text(), QString());
        press(kRedo);
        QCOMPARE(Form1->Edit1->text(), QStringLiteral("mu"));
        QCOMPARE(stored(path), deleted);
    }

    void anUndoOfAContactChangedElsewhereIsRefused_data() {
        QTest::addColumn<std::function<void()>>("change");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("refusal");
        const auto edit = [] { editContact(3, 3, "555-9999"); };
        QTest::newRow("edit, then changed")
            << std::function<void()>(edit) << 3 << "UPDATE Table1 SET lastname = 'Else' WHERE ID = 3" << kChanged;
        QTest::newRow("edit, then deleted")
            << std::function<void()>(edit) << 3 << "DELETE FROM Table1 WHERE ID = 3" << kDeleted;
        QTest::newRow("insert, then changed") << std::function<void()>([] {
            insertContact({"Ida", "Berg", "", ""});
        }) << 7 << "UPDATE Table1 SET phone = '1' WHERE ID = 7"
                                              << kChanged;
        // The second of the two imported rows: the first must stay too.
        QTest::newRow("import, then one changed")
            << std::function<void()>([] { importCards(QDir::current().filePath("two.vcf"), kTwoCards); }) << 8
            << "UPDATE Table1 SET phone = '1' WHERE ID = 8" << kChanged;
    }

    void anUndoOfAContactChangedElsewhereIsRefused() {
        QFETCH(std::function<void()>, change);
        QFETCH(int, id);
        QFETCH(QString, other);
        QFETCH(QString, refusal);
        ContactBookSession session;
        session.sink.answer = true;
        showMainWindow();
        change();
        const QString done = status();
        const QString path = session.databasePath();
        execSql(path, other);
        // The window shows the other program's change before the key is pressed.
        const auto shown = [&] { return Form1->ADOTable1.RowValuesById(id) == fileRow(path, id); };
        QTRY_VERIFY(shown());
        const Stored after = stored(path);
        press(kUndo);
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{refusal});
        QCOMPARE(stored(path), after);
        QCOMPARE(status(), done);
    }

    // More contacts than are worth reading one by one: still one step, cards and all.
    void aBigImportIsOneStep() {
        ContactBookSession session;
        session.sink.answer = true;
        showMainWindow();
        const QString path = session.databasePath();
        const Stored before = stored(path);
        QByteArray cards;
        for (int i = 0; i < 150; ++i)
            cards += QStringLiteral(
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last%1;First%1;;;\r\nFN:First%1 Last%1\r\n"
                         "TEL;TYPE=CELL:555-%1\r\nNOTE:kept\r\nEND:VCARD\r\n")
                         .arg(i)
                         .toUtf8();
        importCards(QDir::current().filePath("many.vcf"), cards);
        const Stored after = stored(path);
        QCOMPARE(after.contacts.size(), before.contacts.size() + 150);
        if (keepsCards(path)) QCOMPARE(after.cards.size(), before.cards.size() + 150);
        press(kUndo);
        QCOMPARE(stored(path), before);
        press(kRedo);
        QCOMPARE(stored(path), after);
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{});
    }

    // What an import updated goes back to what it held, the fields it left alone too.
    void anImportsUpdatesArePutBack() {
        ContactBookSession session;
        showMainWindow();
        const QString path = session.databasePath();
        const Stored before = stored(path);
        TADOTable& table = Form1->ADOTable1;
        const RowValues was = *table.RowValuesById(4);
        RowValues now = was;
        now[2] = "Nowakowski";
        now[4] = "555-0999";
        table.UpdateById(4, was, now);
        ImportOutcome outcome;
        outcome.updated.push_back({4, was, now, std::nullopt});
        outcome.unchanged = 3;
        Form1->changeMade(*UndoStep::imported(table, outcome, "one.vcf"));
        QCOMPARE(status(), QStringLiteral("Imported one.vcf: 0 new, 1 updated, 3 unchanged, 0 skipped. Ctrl+Z takes "
                                          "the whole import back."));
        const Stored after = stored(path);
        press(kUndo);
        QCOMPARE(stored(path), before);
        QCOMPARE(status(), QStringLiteral("Took back the import of one.vcf: 0 new contacts taken away, 1 put back as "
                                          "they were. Ctrl+Shift+Z imports them again."));
        press(kRedo);
        QCOMPARE(stored(path), after);
    }

    // The edit dialog changes only the card's properties the fields show:
    // the numbers still there keep their types, the rest of the card stays.
    void anEditChangesOnlyWhatTheFieldsShowOfTheCard() {
        ContactBookSession session;
        session.sink.answer = true;
        showMainWindow();
        const QString path = session.databasePath();
        importCards(QDir::current().filePath("rich.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lind;Maja;;;\r\nFN:Maja Lind\r\n"
                    "TEL;TYPE=CELL:+46 70 1\r\nitem1.TEL:+46 8 2\r\nitem1.X-ABLabel:Other\r\n"
                    "EMAIL;TYPE=INTERNET:maja@example.org\r\nADR;TYPE=HOME:;;Ringv. 1;Stockholm;;;\r\n"
                    "ADR;TYPE=WORK:;;Sveav. 5;Stockholm;;;\r\nUID:maja-1\r\nEND:VCARD\r\n");
        const QStringList imported = queryRows(path, "SELECT ID FROM Table1 WHERE lastname = 'Lind'");
        QCOMPARE(imported.size(), 1);
        const int id = imported.first().toInt();
        const Stored before = stored(path);
        editContact(id, 3, "+46 70 1, +46 8 3");
        const QString card = queryRows(path, "SELECT body FROM Table1_cards WHERE key = 'maja-1'").value(0);
        for (const char* kept :
             {"TEL;TYPE=CELL:+46 70 1", "EMAIL;TYPE=INTERNET:maja@example.org", "ADR;TYPE=WORK:", "TEL:+46 8 3"})
            QVERIFY2(card.contains(QLatin1String(kept)), qPrintable(kept + QStringLiteral(" in ") + card));
        QVERIFY2(!card.contains(QLatin1String("+46 8 2")) && !card.contains(QLatin1String("X-ABLabel")),
                 qPrintable(card));
        press(kUndo);
        QCOMPARE(stored(path), before);
    }

    void onlyTheLastHundredChangesAreKept() {
        ContactBookSession session(ContactBookSession::Data::Empty);
        showMainWindow();
        TADOTable& table = Form1->ADOTable1;
        for (int i = 0; i < int(UndoHistory::kSteps) + 1; ++i) {
            table.InsertRecord({std::nullopt, "First" + std::to_string(i), "", "", ""});
            Form1->changeMade(UndoStep::inserted(table, table.FieldByName("ID").AsInteger()));
        }
        for (std::size_t i = 0; i < UndoHistory::kSteps; ++i) press(kUndo);
        QCOMPARE(readRows(session.databasePath()), (QList<QStringList>{{"1", "First0", "", "", ""}}));
        press(kUndo);
        QCOMPARE(status(), QStringLiteral("Nothing to undo."));
        QCOMPARE(readRows(session.databasePath()).size(), 1);
    }
};

int main(int argc, char** argv) { return runContactBookTests<UndoTest>(argc, argv); }

#include "tst_Undo.moc"
