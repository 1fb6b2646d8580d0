// The insert, edit and delete dialogs on a real database file: what each
// stores, what leaves the file alone, the "No records" guard, keys that must
// do nothing, and failures that keep the dialog open.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>
#include <optional>

#include "ContactBookTesting.h"
#include "DarkPalette.h"
#include "ShownText.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

namespace {
// Builds a row in the order `readRows` returns it: id, first name, last name, address, phone.
// `mid(1)` on the result leaves the four texts the dialogs show.
QStringList row(int id, const Contact& c) { return {QString::number(id), c.firstname, c.lastname, c.address, c.phone}; }

// The samples carry no ids; they are numbered from 1 in list order, so the contact at index 2 has
// id 3.
QList<QStringList> sampleRows() {
    QList<QStringList> rows;
    const QList<Contact> contacts = sampleContacts();
    for (int i = 0; i < contacts.size(); ++i) rows << row(i + 1, contacts[i]);
    return rows;
}

// Lets one test body run over all three dialogs. The pointers do not own anything and are valid
// only while the session's windows exist.
struct DialogParts {
    QDialog* dialog;
    QPushButton* opener;  // the main window's button
    QAction* entry;       // the main window's menu entry
    QPushButton* ok;
    QPushButton* cancel;
};

// Reads the global forms at the moment of the call, so it has to be called after the session is
// made. A name other than "insert" or "edit" gives the delete dialog.
DialogParts parts(const QString& which) {
    if (which == "insert") return {Form2, Form1->Button1, Form1->Insert1, Form2->Button1, Form2->Button2};
    if (which == "edit") return {Form3, Form1->Button2, Form1->Edit3, Form3->Button1, Form3->Button2};
    return {Form4, Form1->Button3, Form1->Delete1, Form4->Button1, Form4->Button2};
}

// Takes the boxes as a braced list. Callers must pass four of them and at least four texts: a
// shorter list of boxes would still compile, with null pointers for the rest.
void typeInto(QLineEdit* const (&edits)[4], const QStringList& texts) {
    for (int i = 0; i < 4; ++i) edits[i]->setText(texts[i]);
}

// The counterpart of `typeInto`: the same order of boxes, so both lists can be compared directly.
QStringList textsOf(QLineEdit* const (&edits)[4]) {
    QStringList texts;
    for (QLineEdit* e : edits) texts << e->text();
    return texts;
}
}  // namespace

class RecordDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void layouts_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("caption");
        QTest::newRow("insert") << "insert"
                                << "Insert new record";
        QTest::newRow("edit") << "edit"
                              << "Edit record";
        QTest::newRow("delete") << "delete"
                                << "Delete record?";
    }

    void layouts() {
        QFETCH(QString, which);
        QFETCH(QString, caption);
        ContactBookSession session;
        QDialog* dialog = parts(which).dialog;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), caption);
        QCOMPARE(dialog->size(), QSize(524, 262));
        QCOMPARE(dialog->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(dialog->font().pointSize(), 8);
        // Equal minimum and maximum sizes would mean a fixed window; the dialogs have to stay
        // resizable.
        QVERIFY(dialog->minimumSize() != dialog->maximumSize());

        struct Expected {
            const char* name;
            const char* caption;
            QRect geometry;
        };
        // These six controls sit in the same place in all three dialogs. What differs, edit boxes
        // or data labels, is checked further down.
        const Expected labels[] = {
            {"Label1", "First name:", {68, 43, 54, 13}}, {"Label2", "Last name:", {69, 70, 53, 13}},
            {"Label3", "Address:", {79, 99, 43, 13}},    {"Label4", "Phone:", {88, 127, 34, 13}},
            {"Button1", "OK", {184, 192, 75, 25}},       {"Button2", "Cancel", {280, 192, 75, 25}},
        };
        for (const Expected& s : labels) {
            auto* w = dialog->findChild<QWidget*>(s.name);
            QVERIFY2(w, s.name);
            QCOMPARE(w->geometry(), s.geometry);
            // Labels and buttons both have a `text` property, so one line reads either without a
            // cast.
            QCOMPARE(w->property("text").toString(), QString(s.caption));
        }
        // Qt makes push buttons in a dialog auto-default, and Enter would then press one. The
        // tests for Enter further down depend on this being off.
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) QVERIFY(!b->autoDefault() && !b->isDefault());

        QStringList expectedTabs;
        if (which == "delete") {
            const int tops[] = {43, 68, 97, 125};
            // The data labels are named `DBText1` to `DBText4` from top to bottom; the loop index
            // gives both the name and the expected top.
            for (int i = 0; i < 4; ++i) {
                auto* text = dialog->findChild<QLabel*>(QString("DBText%1").arg(i + 1));
                QVERIFY(text);
                QCOMPARE(QString(text->metaObject()->className()), QString("TDBText"));
                QCOMPARE(text->geometry(), QRect(152, tops[i], 329, 17));
                QCOMPARE(text->font().family(), QStringLiteral("Tahoma"));
                QCOMPARE(text->font().pointSize(), 10);
                QVERIFY(text->font().bold());
                QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::black));
            }
            expectedTabs = {"Button1", "Button2"};
        } else {
            const QRect edits[] = {{136, 40, 300, 21}, {136, 70, 300, 21}, {136, 97, 300, 21}, {136, 124, 300, 21}};
            for (int i = 0; i < 4; ++i) {
                auto* edit = dialog->findChild<QLineEdit*>(QString("Edit%1").arg(i + 1));
                QVERIFY(edit);
                QCOMPARE(edit->geometry(), edits[i]);
            }
            // The four boxes come before the buttons, so a user can type through the record and
            // then reach OK with Tab.
            expectedTabs = {"Edit1", "Edit2", "Edit3", "Edit4", "Button1", "Button2"};
        }
        QStringList tabs;
        QWidget* first = dialog->findChild<QWidget*>(expectedTabs.first());
        QWidget* w = first;
        // Walks the ring of the focus chain once, beginning at the control that is expected first,
        // and notes the listed controls that accept Tab.
        do {
            if (expectedTabs.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus)) tabs << w->objectName();
            w = w->nextInFocusChain();
        } while (w != first);
        QCOMPARE(tabs, expectedTabs);
    }

    void insertStoresOneRow_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("ordinary") << QStringList{"Ingrid", "Søndergaard", "Havnegade 5", "+45 55 50"};
        // Quotes, wildcards and a piece of SQL have to be stored as plain text; the same `%` and
        // `*` could have a meaning in a search.
        QTest::newRow("quotes and wildcards") << QStringList{"D'Arcy", "100%", "*", "'); DROP TABLE Table1; --"};
        // No field is required: a record with four empty texts is still stored.
        QTest::newRow("all four empty") << QStringList{"", "", "", ""};
    }

    void insertStoresOneRow() {
        QFETCH(QStringList, texts);
        ContactBookSession session;
        // The click does not return until the dialog closes, so the second lambda does the user's
        // part while it is open.
        QWidget* opened = duringModal([] { Form1->Button1->click(); },
                                      [&](QWidget*) {
                                          QCOMPARE(Form2->focusWidget(), Form2->Edit1);
                                          typeInto({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}, texts);
                                          Form2->Button1->click();
                                          QVERIFY(!Form2->isVisible());
                                      });
        QCOMPARE(opened, Form2);
        QList<QStringList> expected = sampleRows();
        // The six samples have ids 1 to 6, so the new row gets 7.
        expected << QStringList{"7"} + texts;
        // Reads the file itself and not the table in memory, which proves that the row was really
        // written.
        QCOMPARE(readRows(session.databasePath()), expected);
        QVERIFY(session.sink.messages.isEmpty());

        // The new row is shown and current, even with four empty texts.
        QCOMPARE(visibleIds().last(), 7);
        QCOMPARE(Form1->ADOTable1.FieldByName("id").AsInteger(), 7);
        // Index 3 of the typed texts is the phone number.
        QCOMPARE(QString::fromStdString(Form1->ADOTable1.FieldByName("phone").AsString()), texts[3]);
    }

    void editChangesTheCurrentRow() {
        ContactBookSession session;
        selectId(3);
        QWidget* opened = duringModal([] { Form1->Edit3->trigger(); },
                                      [&](QWidget*) {
                                          // The dialog has to open with the stored texts of
                                          // contact 3; `mid(1)` drops the id, which has no box.
                                          QCOMPARE(textsOf({Form3->Edit1, Form3->Edit2, Form3->Edit3, Form3->Edit4}),
                                                   row(3, sampleContacts()[2]).mid(1));
                                          QCOMPARE(Form3->focusWidget(), Form3->Edit1);
                                          // The first box opens with its whole text selected, so
                                          // typing replaces it.
                                          QCOMPARE(Form3->Edit1->selectedText(), QString("Zoë"));
                                          Form3->Edit3->setText("Kungsgatan 1");
                                          Form3->Button1->click();
                                      });
        QCOMPARE(opened, Form3);
        QList<QStringList> expected = sampleRows();
        // Index 2 is the row with id 3 and index 3 its address column. The other three texts were
        // left alone and must come back unchanged.
        expected[2][3] = "Kungsgatan 1";
        QCOMPARE(readRows(session.databasePath()), expected);
        QVERIFY(session.sink.messages.isEmpty());
        QCOMPARE(QString::fromStdString(Form1->ADOTable1.FieldByName("address").AsString()), QString("Kungsgatan 1"));
    }

    void deleteRemovesTheCurrentRow() {
        ContactBookSession session;
        selectId(2);
        QStringList shown;
        QWidget* opened =
            duringModal([] { Form1->Button3->click(); },
                        [&](QWidget*) {
                            for (QLabel* l : {Form4->DBText1, Form4->DBText2, Form4->DBText3, Form4->DBText4})
                                shown << l->text();
                            Form4->Button1->click();
                        });
        QCOMPARE(opened, Form4);
        QCOMPARE(shown, row(2, sampleContacts()[1]).mid(1));
        QList<QStringList> expected = sampleRows();
        expected.removeAt(1);
        QCOMPARE(readRows(session.databasePath()), expected);
        QCOMPARE(visibleIds(), QList<int>({1, 3, 4, 5, 6}));
    }

    // Deleting from a shrinking search result leaves the rest as they were.
    void deleteTheLastRowsOfASearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("id");
        QTest::addColumn<QList<int>>("remaining");
        // Deleting the single match leaves an empty view and no current record to move to.
        QTest::newRow("only match") << "Nowak" << 4 << QList<int>{};
        // "ll" occurs in both Müller (1) and Mueller (5). Deleting the second leaves no row after
        // it, so the current row has to step back to the first.
        QTest::newRow("last of two matches") << "ll" << 5 << QList<int>{1};
        QTest::newRow("last row, no search") << "" << 6 << QList<int>{1, 2, 3, 4, 5};
    }

    void deleteTheLastRowsOfASearch() {
        QFETCH(QString, search);
        QFETCH(int, id);
        QFETCH(QList<int>, remaining);
        ContactBookSession session;
        Form1->Edit1->setText(search);
        selectId(id);
        duringModal([] { Form1->Button3->click(); }, [](QWidget*) { Form4->Button1->click(); });
        QCOMPARE(visibleIds(), remaining);
        QCOMPARE(readRows(session.databasePath()).size(), 5);
        QVERIFY(session.sink.messages.isEmpty());
    }

    void deleteTheOnlyRowOfTheTable() {
        ContactBookSession session(ContactBookSession::Data::Empty);
        execSql(session.databasePath(), "INSERT INTO Table1(firstname) VALUES ('Solo')");
        Form1->ADOTable1.Close();
        Form1->ADOTable1.Open();
        duringModal([] { Form1->Button3->click(); }, [](QWidget*) { Form4->Button1->click(); });
        QCOMPARE(visibleIds(), QList<int>{});
        QVERIFY(readRows(session.databasePath()).isEmpty());
        // Both reports over the empty view: nothing to read past.
        for (QPushButton* report : {Form1->Button5, Form1->Button6}) duringModal([&] { report->click(); });
        QVERIFY(session.sink.messages.isEmpty());
    }

    // The windows go in either order: the main window, whose data the delete
    // dialog's labels show, may go first; the labels then show nothing and
    // the dialog still paints and closes.
    void mainWindowMayGoBeforeTheDeleteDialog() {
        ContactBookSession session;
        selectId(3);
        Form4->show();
        QCOMPARE(Form4->DBText1->text(), sampleContacts()[2].firstname);
        // The dialog stays open while its data source goes. The check after this shows that the
        // global pointer is cleared too and does not dangle.
        delete Form1;
        QVERIFY(!Form1);
        for (TDBText* label : {Form4->DBText1, Form4->DBText2, Form4->DBText3, Form4->DBText4}) {
            // Changing the field makes the label look up its value again, now without a source,
            // and it has to come out empty.
            label->setDataField(QStringLiteral("lastname"));
            QCOMPARE(label->text(), QString());
        }
        // Renders the dialog into a pixmap, which runs the paint code of the labels without
        // waiting for the screen.
        Form4->grab();
        Form4->close();
        QVERIFY(session.sink.messages.isEmpty());
    }

    // Texts far beyond a line edit's default limit, and bytes that are not
    // UTF-8, pass through each dialog whole; a box the user left alone
    // keeps the stored bytes exactly.
    void longAndOddTextsSurviveTheDialogs() {
        ContactBookSession session;
        const QString longText = QString(99997, QChar(u'ä'));
        execSql(
            session.databasePath(),
            QString("UPDATE Table1 SET address = '%1', phone = CAST(X'FFFE41' AS TEXT) WHERE ID = 3").arg(longText));
        Form1->ADOTable1.Close();
        Form1->ADOTable1.Open();
        QList<QList<QByteArray>> expected = readRawRows(session.databasePath());
        QCOMPARE(expected[2][4], QByteArray("\xFF\xFE"
                                            "A"));

        selectId(3);
        QString shownAddress;
        duringModal([] { Form1->Button3->click(); }, [&](QWidget*) { shownAddress = Form4->DBText3->text(); });
        QCOMPARE(shownAddress, shownText(longText));

        duringModal([] { Form1->Button2->click(); },
                    [](QWidget*) {
                        Form3->Edit1->setText("Zoe");
                        Form3->Button1->click();
                    });
        expected[2][1] = "Zoe";
        QCOMPARE(readRawRows(session.databasePath()), expected);

        const QString pasted = QString(100000, QChar('x')) + QString(3, QChar(u'€'));
        duringModal([] { Form1->Button1->click(); },
                    [&](QWidget*) {
                        QApplication::clipboard()->setText(pasted);
                        for (QLineEdit* e : {Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}) {
                            e->clear();
                            e->paste();
                        }
                        Form2->Button1->click();
                    });
        const QList<QList<QByteArray>> rows = readRawRows(session.databasePath());
        QCOMPARE(rows.size(), expected.size() + 1);
        for (int f = 1; f <= 4; ++f) QCOMPARE(rows.last()[f], pasted.toUtf8());
        QVERIFY(session.sink.messages.isEmpty());
    }

    // A field of ten megabytes: the edit box shows its beginning and is not
    // typed in, the delete dialog's label its beginning; the field keeps its
    // whole value when another one is edited.
    void aHugeFieldIsShownByItsBeginningAndKeptWhole() {
        ContactBookSession session;
        const QString huge = QString(10 * 1024 * 1024, QChar(u'y')) + "end";
        execSql(session.databasePath(), QString("UPDATE Table1 SET address = '%1' WHERE ID = 3").arg(huge));
        Form1->ADOTable1.Close();
        Form1->ADOTable1.Open();
        QList<QList<QByteArray>> expected = readRawRows(session.databasePath());
        selectId(3);

        QString label;
        duringModal([] { Form1->Button3->click(); }, [&](QWidget*) { label = Form4->DBText3->text(); });
        QCOMPARE(label.size(), kShownCharacters);
        QVERIFY(huge.startsWith(label));

        QString box;
        bool readOnly = false;
        duringModal([] { Form1->Button2->click(); },
                    [&](QWidget*) {
                        box = Form3->Edit3->text();
                        readOnly = Form3->Edit3->isReadOnly();
                        QCOMPARE(Form3->Edit3->toolTip(),
                                 QString("This field holds %L1 characters, too many to change here; it is kept as "
                                         "it is.")
                                     .arg(huge.size()));
                        QVERIFY(!Form3->Edit1->isReadOnly());
                        Form3->Edit1->setText("Zoe");
                        Form3->Button1->click();
                    });
        QCOMPARE(box.size(), kShownCharacters);
        QVERIFY(huge.startsWith(box));
        QVERIFY(readOnly);
        expected[2][1] = "Zoe";
        QCOMPARE(readRawRows(session.databasePath()), expected);
        QVERIFY(session.sink.messages.isEmpty());
    }

    void cancelAndCloseBoxChangeNothing_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("closeBox");
        // Three dialogs, each left in two ways, give six rows.
        for (const char* which : {"insert", "edit", "delete"}) {
            QTest::newRow(QByteArray(which) + ", Cancel") << which << false;
            QTest::newRow(QByteArray(which) + ", close box") << which << true;
        }
    }

    void cancelAndCloseBoxChangeNothing() {
        QFETCH(QString, which);
        QFETCH(bool, closeBox);
        ContactBookSession session;
        selectId(4);
        // Comparing the file byte for byte also catches a write that would leave the rows looking
        // the same.
        const QByteArray before = fileBytes(session.databasePath());
        const DialogParts p = parts(which);
        QWidget* opened = duringModal([&] { p.opener->click(); },
                                      [&](QWidget*) {
                                          // Changes the texts first, so there is something that
                                          // could be stored by mistake. The delete dialog has no
                                          // edit boxes and the loop does nothing there.
                                          for (QLineEdit* e : p.dialog->findChildren<QLineEdit*>())
                                              e->setText("changed");
                                          if (closeBox)
                                              p.dialog->close();
                                          else
                                              p.cancel->click();
                                          QVERIFY(!p.dialog->isVisible());
                                      });
        QCOMPARE(opened, p.dialog);
        QCOMPARE(fileBytes(session.databasePath()), before);
        QCOMPARE(visibleIds(), QList<int>({1, 2, 3, 4, 5, 6}));
        // Contact 4 is at index 3 and has to stay current after the dialog is left.
        QCOMPARE(Form1->ADOTable1.CurrentIndex(), 3);
        // Leaving the dialog must also end an edit or insert on the table; otherwise the next
        // operation would start in the wrong state.
        QVERIFY(Form1->ADOTable1.State() == TDataSetState::Browse);
        QVERIFY(session.sink.messages.isEmpty());
    }

    void noRecordsGuard_data() {
        QTest::addColumn<bool>("emptyTable");
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("fromMenu");
        // Two reasons for an empty view, two dialogs and two ways to open them give eight rows.
        for (bool emptyTable : {true, false}) {
            for (const char* which : {"edit", "delete"}) {
                for (bool fromMenu : {false, true}) {
                    const QByteArray name = QByteArray(emptyTable ? "empty table, " : "filter hides all, ") + which +
                                            (fromMenu ? ", menu" : ", button");
                    QTest::newRow(name) << emptyTable << which << fromMenu;
                }
            }
        }
    }

    void noRecordsGuard() {
        QFETCH(bool, emptyTable);
        QFETCH(QString, which);
        QFETCH(bool, fromMenu);
        ContactBookSession session(emptyTable ? ContactBookSession::Data::Empty : ContactBookSession::Data::Sample);
        // Here the table still has six contacts but none is visible: the guard has to go by the
        // filtered view, not by the table's size.
        if (!emptyTable) Form1->Edit1->setText("no such contact");
        const DialogParts p = parts(which);
        QWidget* opened = duringModal([&] { fromMenu ? p.entry->trigger() : p.opener->click(); });
        // The message comes instead of the dialog, not in addition to it.
        QCOMPARE(opened, nullptr);
        QCOMPARE(session.sink.texts(MessageKind::Information), QStringList{"No records"});
        QVERIFY(session.sink.texts(MessageKind::Error).isEmpty());

        // Insert has no guard.
        QCOMPARE(duringModal([] { Form1->Insert1->trigger(); }), Form2);
    }

    void insertKeepsItsTexts() {
        ContactBookSession session;
        const QStringList typed = {"Keep", "these", "four", "texts"};
        // First round: the texts are typed and then cancelled, so nothing is stored.
        duringModal([] { Form1->Button1->click(); },
                    [&](QWidget*) {
                        typeInto({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}, typed);
                        Form2->Button2->click();
                    });
        QStringList shown;
        // Second round: the cancelled texts are still in the boxes, and OK stores them as they
        // are.
        duringModal([] { Form1->Button1->click(); },
                    [&](QWidget*) {
                        shown = textsOf({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4});
                        Form2->Button1->click();
                    });
        QCOMPARE(shown, typed);
        // Third round: the texts remain even after a successful insert. No button is pressed here.
        duringModal([] { Form1->Button1->click(); },
                    [&](QWidget*) {
                        shown = textsOf({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4});
                    });
        QCOMPARE(shown, typed);
        // Six samples plus one: of the three openings, only the one with OK added a row.
        QCOMPARE(readRows(session.databasePath()).size(), 7);
    }

    void editAlwaysReloads() {
        ContactBookSession session;
        selectId(1);
        duringModal([] { Form1->Button2->click(); },
                    [&](QWidget*) {
                        Form3->Edit1->setText("typed, then cancelled");
                        Form3->Button2->click();
                    });
        QString shown;
        // The stored name is back, so the edit dialog reads the record at each opening, where the
        // insert dialog keeps what was typed.
        duringModal([] { Form1->Button2->click(); }, [&](QWidget*) { shown = Form3->Edit1->text(); });
        QCOMPARE(shown, QString("Anna"));

        selectId(5);
        duringModal([] { Form1->Button2->click(); }, [&](QWidget*) { shown = Form3->Edit2->text(); });
        // After another contact is selected the boxes follow it, and nothing of contact 1 is left
        // over.
        QCOMPARE(shown, QString("Mueller"));
    }

    // Keyboard only: Enter on "Insert" opens the dialog, Enter in an edit box
    // and on the focused "OK" press nothing, Space on "OK" stores the row.
    void keyboardInsertsARow() {
        ContactBookSession session;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->Button1->setFocus();
        // Both start so that a lambda that ends early leaves `closedByOk` false and the test
        // fails.
        bool openAfterEnter = false, closedByOk = false;
        // Opens the dialog with the key itself, since this button sits in the main window, where
        // Enter does press.
        QWidget* opened = duringModal([] { QTest::keyClick(Form1->Button1, Qt::Key_Return); },
                                      [&](QWidget* dialog) {
                                          QVERIFY(QTest::qWaitForWindowActive(dialog));
                                          QTRY_COMPARE(QApplication::focusWidget(), Form2->Edit1);
                                          QTest::keyClicks(Form2->Edit1, "Ines");
                                          QTest::keyClick(Form2->Edit1, Qt::Key_Return);
                                          // From the first box, four Tabs pass boxes 2, 3 and 4
                                          // and land on OK.
                                          for (int i = 0; i < 4; ++i)
                                              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                                          QCOMPARE(QApplication::focusWidget(), Form2->Button1);
                                          QTest::keyClick(Form2->Button1, Qt::Key_Enter, Qt::KeypadModifier);
                                          // Has to be noted before Space is pressed, because that
                                          // closes the dialog.
                                          openAfterEnter = dialog->isVisible();
                                          QTest::keyClick(Form2->Button1, Qt::Key_Space);
                                          closedByOk = !dialog->isVisible();
                                      });
        QCOMPARE(opened, Form2);
        QVERIFY(openAfterEnter);
        QVERIFY(closedByOk);
        // Just the first name was typed; the other boxes were empty and are stored as empty texts.
        QCOMPARE(readRows(session.databasePath()).last(), (QStringList{"7", "Ines", "", "", ""}));
    }

    // Enter and Esc through the window, as the user presses them, with the
    // focus on each control of each dialog in turn: nothing is pressed, the
    // dialog stays open with its texts and focus, and the file is untouched.
    void enterAndEscPressNothing_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const struct {
            const char* name;
            int key;
            int modifiers;
        } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                    {"Esc", Qt::Key_Escape, Qt::NoModifier}};
        // The delete dialog has no edit boxes, so it is tried with its two buttons only. With
        // three keys this makes 18 + 18 + 6 = 42 rows.
        const QStringList editFocus = {"Edit1", "Edit2", "Edit3", "Edit4", "Button1", "Button2"};
        for (const char* which : {"insert", "edit", "delete"}) {
            const QStringList focus = QByteArray(which) == "delete" ? QStringList{"Button1", "Button2"} : editFocus;
            for (const QString& f : focus)
                for (const auto& k : keys)
                    QTest::addRow("%s, %s, %s", which, qPrintable(f), k.name) << which << f << k.key << k.modifiers;
        }
    }

    void enterAndEscPressNothing() {
        QFETCH(QString, which);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ContactBookSession session;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        selectId(3);
        const QByteArray before = fileBytes(session.databasePath());
        const DialogParts p = parts(which);
        // Starts as false, so a failed wait or lookup inside the lambda, which skips the rest of
        // it, still fails the test.
        bool stillOpen = false;
        QWidget* focusAfter = nullptr;
        QStringList textsBefore, textsAfter;
        duringModal([&] { p.opener->click(); },
                    [&](QWidget* dialog) {
                        QVERIFY(QTest::qWaitForWindowActive(dialog));
                        auto* target = dialog->findChild<QWidget*>(focus);
                        QVERIFY(target);
                        target->setFocus(Qt::TabFocusReason);
                        QTRY_COMPARE(QApplication::focusWidget(), target);
                        for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) {
                            // Gives each box a text of its own, so that a reset, a reload or a
                            // swap between boxes would show afterwards.
                            e->setText(e->objectName() + " typed");
                            textsBefore << e->text();
                        }
                        // Sent to the native window and not to the widget, so that the key takes
                        // the usual route through the focused control and on to the dialog, where
                        // Enter and Esc are normally handled.
                        QTest::keyClick(dialog->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
                        stillOpen = dialog->isVisible();
                        // Noted while the dialog is open, since the focus moves elsewhere once it
                        // closes.
                        focusAfter = QApplication::focusWidget();
                        for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) textsAfter << e->text();
                    });
        QVERIFY(stillOpen);
        QCOMPARE(focusAfter ? focusAfter->objectName() : QString(), focus);
        QCOMPARE(textsAfter, textsBefore);
        // The contact was loaded and the boxes changed, yet no key may have written to the file.
        QCOMPARE(fileBytes(session.databasePath()), before);
        QCOMPARE(visibleIds(), QList<int>({1, 2, 3, 4, 5, 6}));
        QVERIFY(session.sink.messages.isEmpty());
    }

    // Another program changes or deletes the contact while its edit dialog
    // is open, and the grid shows it: OK says which and stores nothing; after
    // a change the next OK stores just what was typed, on top of theirs.
    void editDialogOnAContactChangedElsewhere_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("changed") << "UPDATE Table1 SET address = 'Their Road', phone = 'theirs' WHERE ID = 2"
                                 << "ADOTable1: The row was changed by another program since it was read; nothing "
                                    "was stored. It now shows their change: make yours again if it still applies.";
        QTest::newRow("deleted") << "DELETE FROM Table1 WHERE ID = 2"
                                 << "ADOTable1: The row was deleted by another program since it was read; nothing "
                                    "was stored.";
    }

    void editDialogOnAContactChangedElsewhere() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        ContactBookSession session;
        const QString path = session.databasePath();
        selectId(2);
        const DialogParts p = parts("edit");
        // Shown without a modal loop, so the test goes on here while the dialog stays open.
        p.dialog->show();
        auto* phone = p.dialog->findChild<QLineEdit*>("Edit4");
        auto* address = p.dialog->findChild<QLineEdit*>("Edit3");
        // Selecting and typing replaces the phone through key events, as a user would. The address
        // box is deliberately left alone, so the two can be told apart later.
        phone->selectAll();
        QTest::keyClicks(phone, "mine");
        execSql(path, sql);
        const bool deleted = sql.startsWith("DELETE");
        // Waits up to five seconds for the table to notice the outside change by itself; nothing
        // here asks it to read again.
        QTRY_VERIFY_WITH_TIMEOUT(
            deleted ? !visibleIds().contains(2) : Form1->ADOTable1.FieldByName("phone").AsString() == "theirs", 5000);
        // Taken after the outside change, so the comparison below shows whether OK added anything
        // to it.
        const QList<QStringList> rowsBefore = readRows(path);

        p.ok->click();
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList({message}));
        QCOMPARE(readRows(path), rowsBefore);
        QVERIFY(p.dialog->isVisible());
        // With the row gone there is nothing to try again; the rest covers the changed row.
        if (deleted) return;
        // The untouched box took over the other program's address, while the box the user typed in
        // kept its text.
        QCOMPARE(address->text(), QString("Their Road"));
        QCOMPARE(phone->text(), QString("mine"));
        p.ok->click();
        // Still the one error from the first attempt: the second OK went through.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QVERIFY(!p.dialog->isVisible());
        // The stored row joins both sides: their address and the phone typed here.
        QCOMPARE(Form1->ADOTable1.FieldByName("address").AsString(), std::string("Their Road"));
        QCOMPARE(Form1->ADOTable1.FieldByName("phone").AsString(), std::string("mine"));
    }

    // Another program changes or deletes the contact, or deletes it and
    // changes the one above it, while its delete dialog is open: the labels
    // keep showing it, and OK says what happened and deletes nothing. After
    // a change the labels show it as it is now, and the next OK deletes it.
    // A screen reader hears whom the dialog deletes, an empty value as
    // "empty" rather than as its caption, and the values stay readable on a
    // dark theme (black on a light one).
    void deleteDialogSaysWhomItDeletesInAnyTheme_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("description");
        QTest::newRow("a contact") << 1 << false << "Delete Anna Müller, Lindenweg 12, Kesselbach, 555-0101?";
        QTest::newRow("an empty contact, dark theme") << 6 << true << "Delete this contact, which holds no text?";
    }

    void deleteDialogSaysWhomItDeletesInAnyTheme() {
        QFETCH(int, id);
        QFETCH(bool, dark);
        QFETCH(QString, description);
        std::optional<DarkPalette> theme;
        if (dark) theme.emplace();
        ContactBookSession session;
        selectId(id);
        Form4->show();
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(Form4);
        QVERIFY(dialog);
        QCOMPARE(dialog->text(QAccessible::Description), description);
        const Contact contact = sampleContacts()[id - 1];
        const QString values[] = {contact.firstname, contact.lastname, contact.address, contact.phone};
        int field = 0;
        for (TDBText* label : {Form4->DBText1, Form4->DBText2, Form4->DBText3, Form4->DBText4}) {
            const QString value = values[field++];
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
            QCOMPARE(face->text(QAccessible::Name), value.isEmpty() ? QStringLiteral("empty") : value);
            const QColor text = label->palette().color(QPalette::WindowText);
            QCOMPARE(text == QColor(Qt::black), !dark);
            QVERIFY(qAbs(text.lightness() - Form4->palette().color(QPalette::Window).lightness()) > 128);
        }
        Form4->close();
    }

    void deleteDialogOnAContactChangedElsewhere_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        const QString deleted =
            "ADOTable1: The row was deleted by another program since it was read; nothing was stored.";
        QTest::newRow("changed") << "UPDATE Table1 SET phone = 'theirs' WHERE ID = 2"
                                 << "ADOTable1: The row was changed by another program since it was read; nothing "
                                    "was stored. It now shows their change: make yours again if it still applies.";
        QTest::newRow("deleted") << "DELETE FROM Table1 WHERE ID = 2" << deleted;
        QTest::newRow("deleted, the one above changed")
            << "DELETE FROM Table1 WHERE ID = 2; UPDATE Table1 SET phone = 'theirs' WHERE ID = 1" << deleted;
    }

    void deleteDialogOnAContactChangedElsewhere() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        ContactBookSession session;
        const QString path = session.databasePath();
        selectId(2);
        const DialogParts p = parts("delete");
        p.dialog->show();
        const QStringList opened = row(2, sampleContacts()[1]).mid(1);
        const auto labels = [] {
            QStringList shown;
            for (QLabel* l : {Form4->DBText1, Form4->DBText2, Form4->DBText3, Form4->DBText4}) shown << l->text();
            return shown;
        };
        execSql(path, sql);
        const bool deleted = sql.startsWith("DELETE");
        QTRY_VERIFY_WITH_TIMEOUT(
            deleted ? !visibleIds().contains(2) : Form1->ADOTable1.FieldByName("phone").AsString() == "theirs", 5000);
        QCOMPARE(labels(), opened);
        const QList<QStringList> rowsBefore = readRows(path);

        p.ok->click();
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList({message}));
        QCOMPARE(readRows(path), rowsBefore);
        QVERIFY(p.dialog->isVisible());
        if (deleted) {
            QCOMPARE(labels(), opened);
            p.dialog->close();
            return;
        }
        QCOMPARE(labels().last(), QString("theirs"));
        p.ok->click();
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QVERIFY(!p.dialog->isVisible());
        QVERIFY(!visibleIds().contains(2));
        QCOMPARE(readRows(path).size(), rowsBefore.size() - 1);
    }

    void failedStoreKeepsTheDialogOpen_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("cause");
        for (const char* which : {"insert", "edit", "delete"}) {
            QTest::newRow(QByteArray(which) + ", read-only connection") << which << "read-only";
            QTest::newRow(QByteArray(which) + ", file locked by another") << which << "locked";
        }
        // Insert has no such case, since it does not depend on an existing row.
        QTest::newRow("edit, row removed by another") << "edit"
                                                      << "removed";
        QTest::newRow("delete, row removed by another") << "delete"
                                                        << "removed";
    }

    void failedStoreKeepsTheDialogOpen() {
        QFETCH(QString, which);
        QFETCH(QString, cause);
        ContactBookSession session;
        const QString path = session.databasePath();
        if (cause == "read-only") {
            // The table goes before its connection, the string is changed while both are closed,
            // and they open in the reverse order.
            Form1->ADOTable1.Close();
            Form1->ADOConnection1.Close();
            Form1->ADOConnection1.setConnectionString(Form1->ADOConnection1.ConnectionString() + ";Mode=Read");
            Form1->ADOConnection1.Open();
            Form1->ADOTable1.Open();
        }
        selectId(2);
        const DialogParts p = parts(which);
        p.dialog->show();
        const QStringList typed = {"Typed", "by", "the", "user"};
        // The delete dialog has no boxes to fill; looking them up there would give null pointers.
        if (which != "delete")
            typeInto({p.dialog->findChild<QLineEdit*>("Edit1"), p.dialog->findChild<QLineEdit*>("Edit2"),
                      p.dialog->findChild<QLineEdit*>("Edit3"), p.dialog->findChild<QLineEdit*>("Edit4")},
                     typed);

        // Another connection has removed the row meanwhile, or holds the file.
        if (cause == "removed") execSql(path, "DELETE FROM Table1 WHERE ID = 2");
        // Read after the other program's deletion but before the lock is taken, as the lock would
        // stand in the way of reading.
        const QList<QStringList> rowsBefore = readRows(path);
        const QByteArray bytesBefore = fileBytes(path);
        // Keeps the locked case short: the store gives up after about 50 ms instead of a long
        // wait.
        Form1->ADOConnection1.setBusyTimeoutMs(50);
        // An optional, so the lock can be taken in one case only and let go at a chosen moment.
        std::optional<ExclusiveLock> lock;
        if (cause == "locked") lock.emplace(path);

        p.ok->click();
        // Has to go before the file is read again below. In the other cases it holds nothing and
        // this does nothing.
        lock.reset();

        // Each cause gives exactly one message, not a second one from cleaning up.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QVERIFY(p.dialog->isVisible());
        // The user's texts survive the failure, so OK can be pressed again without retyping.
        if (which != "delete")
            QCOMPARE(textsOf({p.dialog->findChild<QLineEdit*>("Edit1"), p.dialog->findChild<QLineEdit*>("Edit2"),
                              p.dialog->findChild<QLineEdit*>("Edit3"), p.dialog->findChild<QLineEdit*>("Edit4")}),
                     typed);
        QCOMPARE(readRows(path), rowsBefore);
        QCOMPARE(fileBytes(path), bytesBefore);

        // The table is usable again: the next search works.
        Form1->Edit1->setText("555");
        // The count has not grown: the failed store left no pending change that would block or
        // spoil the search.
        QCOMPARE(session.sink.texts(MessageKind::Error).size(), 1);
        QCOMPARE(visibleIds().first(), 1);
        p.dialog->close();
    }

    // Another program holds the file while the user stores a new contact:
    // the box naming the file shows with Cancel, under the program's title.
    // Cancel gives the lock message and keeps the typing; a lock let go
    // during the wait lets the row through.
    void lockWaitShowsTheBox_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("let go") << false;
    }

    void lockWaitShowsTheBox() {
        QFETCH(bool, cancel);
        ContactBookSession session;
        const QString path = session.databasePath();
        Form2->show();
        const QStringList typed = {"Waited", "for", "the", "lock"};
        typeInto({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}, typed);
        const QList<QStringList> rowsBefore = readRows(path);
        // Long enough that the wait cannot run out by itself within the 30 seconds allowed below,
        // so an early end must come from Cancel or from the lock being let go.
        Form1->ADOConnection1.setBusyTimeoutMs(60000);
        // Built in place from the path, after the rows were read and before OK is pressed.
        std::optional<ExclusiveLock> lock(std::in_place, path);

        QString label;
        QString caption;
        // The click on OK does not return during the wait. This timer fires while the waiting box
        // is shown and plays the user or the other program.
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QProgressDialog*>(w);
                // An already filled `label` means the box has been dealt with, so later ticks do
                // not act a second time.
                if (!box || !box->isVisible() || !label.isEmpty()) continue;
                label = box->labelText();
                caption = box->windowTitle();
                if (cancel)
                    box->findChild<QPushButton*>()->click();
                else
                    lock.reset();
            }
        });
        user.start(20);
        QElapsedTimer clock;
        clock.start();
        // Returns only when the row is stored or the attempt is given up, so the checks below see
        // the final state.
        Form2->Button1->click();
        user.stop();
        // Frees the file when the user cancelled or the box did not appear; in the other case it
        // is already free and this does nothing.
        lock.reset();
        // Half of the busy limit: a box whose Cancel had no effect, or a released lock that went
        // unnoticed, would run past this.
        QVERIFY2(clock.elapsed() < 30000, "the wait ran to its time limit");
        QVERIFY2(label.contains(path), qPrintable(label));
        QCOMPARE(caption, QStringLiteral("Contact book under test"));
        if (cancel) {
            QCOMPARE(session.sink.texts(MessageKind::Error),
                     QStringList{"ADOTable1: Cannot store the change: the database file '" + path +
                                 "' is locked by another program."});
            QVERIFY(Form2->isVisible());
            // The dialog stays open with the typed texts, so the same contact can be stored once
            // the file is free.
            QCOMPARE(textsOf({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}), typed);
            QCOMPARE(readRows(path), rowsBefore);
        } else {
            QVERIFY(session.sink.messages.isEmpty());
            QVERIFY(!Form2->isVisible());
            // The row is stored once, with the next free id 7, although the first attempts met the
            // lock.
            QCOMPARE(readRows(path), rowsBefore + QList<QStringList>{QStringList{"7"} + typed});
        }
        // Still open in the cancelled case; closing a dialog that is already hidden changes
        // nothing.
        Form2->close();
    }
};

// Hands the test class to the shared runner, which supplies what the three test programs have in
// common; the result becomes the exit code.
int main(int argc, char** argv) { return runContactBookTests<RecordDialogsTest>(argc, argv); }
#include "tst_RecordDialogs.moc"
