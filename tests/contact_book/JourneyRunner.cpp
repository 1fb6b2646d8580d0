#include "JourneyRunner.h"

#include <QApplication>
#include <QClipboard>
#include <QSet>
#include <QtTest>

#include "ContactBookTesting.h"
#include "ShownText.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "PreparedReport.h"

namespace {

// One key press per character as a keyboard would send it; a character
// outside the BMP arrives as one event holding its surrogate pair.
void typeInto(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is sent as one chunk of two units; a high surrogate without a following
        // unit goes alone.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString chunk = text.mid(i, length);
        const QChar c = chunk[0];
        // Qt's key codes for ASCII letters and digits equal the uppercase character, so 'a' is
        // sent as Key_A. For the rest only the event's text tells which character was typed.
        const Qt::Key key =
            c.unicode() < 128 && c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, chunk, Qt::NoModifier);
        i += length - 1;
    }
}

void pasteInto(QLineEdit* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    edit->paste();
}

// Enter and Esc press nothing in the record dialogs.
QString pressStray(QDialog* dialog, int key) {
    // Key 0 means that the step presses no stray key.
    if (!key) return {};
    // Only the edit boxes promise this; a focused button may take Enter.
    QWidget* target = qobject_cast<QLineEdit*>(dialog->focusWidget()) ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key(key));
    return dialog->isVisible() ? QString() : QStringLiteral("a stray Enter or Esc closed the dialog");
}

void finish(QDialog* dialog, QPushButton* ok, QPushButton* cancel, Step::Ending ending) {
    switch (ending) {
    case Step::Ending::Ok: ok->click(); break;
    case Step::Ending::Cancel: cancel->click(); break;
    case Step::Ending::CloseBox: dialog->close(); break;
    }
}

QString visible(const QString& text) {
    // Keeps failure messages readable: a text of more than 60 characters is shown as its length
    // and its first 16 characters.
    return text.size() > 60 ? QStringLiteral("<%1 characters: \"%2...\">").arg(text.size()).arg(text.left(16))
                            : QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

void addAwkwardRows(const QString& databasePath) {
    // Each row brings its own difficulty: Null beside empty text, bytes that are not valid UTF-8,
    // a very long text, characters special to LIKE, line breaks and tabs, a NUL inside a text, and
    // letters whose case folding is not plain ASCII. The long address comes from 20000 zero bytes:
    // their hex form is 40000 digits, and each "00" becomes "ab", giving 40000 characters.
    execSql(databasePath,
            "INSERT INTO Table1(firstname, lastname, address, phone) VALUES "
            "(NULL, 'Nullfirst', NULL, ''),"
            "(CAST(X'FFFE' AS TEXT), 'Bytes', CAST(X'41C328' AS TEXT), '555'),"
            "('Long', 'Address', replace(hex(zeroblob(20000)), '00', 'ab'), '1'),"
            "('50% off', 'under_score', '[#?]', '*'),"
            "('Two', 'Lines', 'line1' || char(10) || 'line2', 'a' || char(9) || 'b'),"
            "('Nul', 'Inside', 'x', 'x' || char(0) || 'y'),"
            "('ÄÖÜ', 'äöü ß', 'STRASSE', '  '),"
            "('Σοφία', 'ΣΑΣ', 'Ὀδυσσεύς', '+30')");
}

// Takes its starting point from the file and from the windows, so the rows must be in a SQLite
// file and the windows built beforehand. The search connection captures this runner and lasts as
// long as Form1, so the runner has to stay alive while the search box can still change.
JourneyRunner::JourneyRunner(ContactBookSession& session) : session_(session) {
    QList<ModelRow> rows;
    for (const QList<QByteArray>& raw : readRawRows(session.databasePath())) {
        ModelRow row{raw[0].toLongLong(), {}};
        for (int f = 0; f < 4; ++f) {
            // Column 0 is the ID, so field f is in column f + 1. A null array leaves the field
            // empty as Null; an empty text becomes a set but empty field.
            if (!raw[f + 1].isNull()) row.fields[f] = raw[f + 1];
        }
        rows << row;
    }
    // The rows come ordered by ID, so the last one holds the highest, from which the model counts
    // on.
    model_.start(rows, rows.isEmpty() ? 0 : rows.last().id);
    searchText_ = Form1->Edit1->text();
    for (int f = 0; f < 4; ++f)
        insertBoxes_[f] = Form2->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(f + 1))->text();
    // Each text the search box reports is one change the program acts on.
    QObject::connect(Form1->Edit1, &QLineEdit::textChanged, Form1, [this](const QString& text) { changeSearch(text); });
    Form1->show();
    // QVERIFY returns from the constructor when it fails, so it stands after all the setup.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

bool JourneyRunner::run(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Search: search(step); break;
    case Step::Kind::ClickRow: clickRow(step.count); break;
    case Step::Kind::GridKey: gridKey(step); break;
    case Step::Kind::Insert: insert(step); break;
    case Step::Kind::Edit: edit(step); break;
    case Step::Kind::Delete: remove(step); break;
    case Step::Kind::ReportAll:
    case Step::Kind::ReportCurrent: report(step); break;
    }
    // Once a handler has failed, window and model may no longer agree, and further comparison
    // would add nothing.
    if (failure_.isEmpty()) check();
    return failure_.isEmpty();
}

void JourneyRunner::expect(bool ok, const QString& what) {
    // Only the first failure is kept; later ones often just follow from it.
    if (!ok && failure_.isEmpty()) failure_ = what;
}

// --- steps -------------------------------------------------------------------

void JourneyRunner::search(const Step& step) {
    QLineEdit* box = Form1->Edit1;
    // Puts the cursor at the end with nothing selected, so that keys append and Backspace removes
    // from the end, as searchText_ assumes.
    box->end(false);
    switch (step.typing) {
    case Step::Typing::Paste:
        // With everything selected, the paste replaces the old text. Empty text is reached by
        // deleting the selection with one key press.
        box->selectAll();
        if (step.text.isEmpty())
            QTest::keyClick(box, Qt::Key_Backspace);
        else
            pasteInto(box, step.text);
        searchText_ = step.text;
        break;
    case Step::Typing::Keys:
        // Each key changes the box and so reaches the model on its own. Typing "a%b" into an empty
        // box passes "a" and "a%", which are accepted, and then "a%b", which is refused and adds
        // one expected message.
        typeInto(box, step.text);
        searchText_ += step.text;
        break;
    case Step::Typing::Backspaces:
        for (int i = 0; i < step.count; ++i) QTest::keyClick(box, Qt::Key_Backspace);
        // Each press takes one character, a surrogate pair being one.
        for (int i = 0; i < step.count && !searchText_.isEmpty(); ++i) {
            const qsizetype n = searchText_.size();
            // Works out the expected text apart from the box, so check() can compare the two: a
            // surrogate pair loses both units, other text one.
            searchText_.chop(n >= 2 && searchText_[n - 1].isLowSurrogate() && searchText_[n - 2].isHighSurrogate() ? 2
                                                                                                                   : 1);
        }
        break;
    }
}

void JourneyRunner::changeSearch(const QString& text) {
    // A refused text leaves the model as it was; all that is expected is a message containing
    // these words.
    if (!model_.searchChanged(text)) expectedMessages_ << QStringLiteral("Invalid LIKE pattern");
}

void JourneyRunner::clickRow(int row) {
    TDBGrid* grid = Form1->DBGrid1;
    // A step may name a row beyond the view; it then does nothing in either the grid or the model.
    if (row >= grid->model()->rowCount()) return;
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    // Taken after scrolling, since the rectangle depends on the scroll position. The click goes to
    // the viewport because that is the widget which receives an item view's mouse events.
    const QRect rect = grid->visualRect(index);
    expect(grid->viewport()->rect().contains(rect.center()),
           QStringLiteral("row %1 cannot be scrolled into view").arg(row));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    model_.moveTo(row);
}

void JourneyRunner::gridKey(const Step& step) {
    // For this kind of step, count holds the Qt key code.
    QTest::keyClick(Form1->DBGrid1, Qt::Key(step.count), step.ctrl ? Qt::ControlModifier : Qt::NoModifier);
    const int current = model_.current();
    const int last = int(model_.view().size()) - 1;
    switch (step.count) {
    // moveTo() clamps, so Up on the first row and Down on the last are expected to stay put. Keys
    // not listed are still sent to the grid but must not move the current row.
    case Qt::Key_Up: model_.moveTo(current - 1); break;
    case Qt::Key_Down: model_.moveTo(current + 1); break;
    case Qt::Key_Home: model_.moveTo(0); break;
    case Qt::Key_End: model_.moveTo(last); break;
    }
}

void JourneyRunner::insert(const Step& step) {
    QLineEdit* const boxes[] = {Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4};
    QWidget* opened =
        duringModal([&] { step.viaMenu ? Form1->Insert1->trigger() : Form1->Button1->click(); },
                    [&](QWidget*) {
                        for (int f = 0; f < 4; ++f) {
                            // The insert dialog is expected to keep its texts from one opening to
                            // the next, even after Cancel. That is why insertBoxes_ is updated as
                            // each box is filled, whatever the ending.
                            expect(boxes[f]->text() == insertBoxes_[f],
                                   QStringLiteral("insert box %1 holds %2, not what it held last time, %3")
                                       .arg(f + 1)
                                       .arg(visible(boxes[f]->text()), visible(insertBoxes_[f])));
                            if (!step.boxes[f]) continue;
                            boxes[f]->clear();
                            if (step.typedIntoBoxes)
                                typeInto(boxes[f], *step.boxes[f]);
                            else
                                pasteInto(boxes[f], *step.boxes[f]);
                            insertBoxes_[f] = *step.boxes[f];
                        }
                        const QString stray = pressStray(Form2, step.strayKey);
                        expect(stray.isEmpty(), stray);
                        // If the stray key already closed the dialog, no button is pressed, and
                        // the failure just recorded is the one reported.
                        if (stray.isEmpty()) finish(Form2, Form2->Button1, Form2->Button2, step.ending);
                    });
    expect(opened == Form2, QStringLiteral("the insert dialog did not open"));
    if (step.ending == Step::Ending::Ok) {
        Fields fields;
        // All four boxes are stored, including those the step left alone with an earlier text. An
        // empty box is stored as empty text, not as Null.
        for (int f = 0; f < 4; ++f) fields[f] = insertBoxes_[f].toUtf8();
        model_.insert(fields);
    }
}

void JourneyRunner::edit(const Step& step) {
    const auto open = [&] { step.viaMenu ? Form1->Edit3->trigger() : Form1->Button2->click(); };
    if (!model_.currentRow()) {
        // duringModal() returns a null pointer when nothing opened, which is what an empty view
        // calls for.
        expect(!duringModal(open), QStringLiteral("the edit dialog opened on an empty view"));
        expectedMessages_ << QStringLiteral("No records");
        return;
    }
    QLineEdit* const boxes[] = {Form3->Edit1, Form3->Edit2, Form3->Edit3, Form3->Edit4};
    std::array<std::optional<QString>, 4> changed;
    QWidget* opened = duringModal(open, [&](QWidget*) {
        for (int f = 0; f < 4; ++f) {
            // Read while the dialog is open and the model still unchanged, so this is the text the
            // box should have been loaded with.
            const QString loaded = JourneyModel::shown(model_.currentRow()->fields[f]);
            expect(boxes[f]->text() == loaded, QStringLiteral("edit box %1 shows %2 for the stored %3")
                                                   .arg(f + 1)
                                                   .arg(visible(boxes[f]->text()), visible(loaded)));
            if (!step.boxes[f]) continue;
            boxes[f]->clear();
            if (step.typedIntoBoxes)
                typeInto(boxes[f], *step.boxes[f]);
            else
                pasteInto(boxes[f], *step.boxes[f]);
            // Filling in the same text again is no change, and the stored bytes must then survive.
            // A Null field shows as empty; giving its box an empty text again must leave it Null
            // in the file, not turn it into empty text.
            if (*step.boxes[f] != loaded) changed[f] = *step.boxes[f];
        }
        const QString stray = pressStray(Form3, step.strayKey);
        expect(stray.isEmpty(), stray);
        if (stray.isEmpty()) finish(Form3, Form3->Button1, Form3->Button2, step.ending);
    });
    expect(opened == Form3, QStringLiteral("the edit dialog did not open"));
    // The model changes only after Ok. After Cancel or the close box, check() expects the old row.
    if (step.ending == Step::Ending::Ok) model_.edit(changed);
}

void JourneyRunner::remove(const Step& step) {
    const auto open = [&] { step.viaMenu ? Form1->Delete1->trigger() : Form1->Button3->click(); };
    if (!model_.currentRow()) {
        expect(!duringModal(open), QStringLiteral("the delete dialog opened on an empty view"));
        expectedMessages_ << QStringLiteral("No records");
        return;
    }
    QWidget* opened = duringModal(open, [&](QWidget*) {
        check();  // the labels show the row about to go
        const QString stray = pressStray(Form4, step.strayKey);
        expect(stray.isEmpty(), stray);
        // As in the other dialogs, the ending is skipped when the stray key has already closed the
        // window.
        if (stray.isEmpty()) finish(Form4, Form4->Button1, Form4->Button2, step.ending);
    });
    expect(opened == Form4, QStringLiteral("the delete dialog did not open"));
    if (step.ending == Step::Ending::Ok) model_.removeCurrent();
}

void JourneyRunner::report(const Step& step) {
    const bool all = step.kind == Step::Kind::ReportAll;
    QAction* entry = all ? Form1->Print1 : Form1->Printcurrent1;
    QPushButton* button = all ? Form1->Button5 : Form1->Button6;
    // The report tells when its preview is up; the user closes it at once.
    bool opened = false;
    // The observer is called while the menu entry or button is still being handled. It refers to a
    // local variable, so it is removed again below before that variable goes away.
    TfrxReport::setPreviewObserver([&](QDialog* preview) {
        opened = true;
        preview->close();
    });
    step.viaMenu ? entry->trigger() : button->click();
    TfrxReport::setPreviewObserver({});
    // Runs before the expectation below because only the first failure is kept: an unexpected
    // message box explains more than the missing preview.
    if (!opened) checkMessages();  // says why
    expect(opened, QStringLiteral("no preview opened"));
    const PreparedReport& prepared = (all ? Form1->frxReport1 : Form1->frxReport2).Prepared();
    QSet<int> dataRows;
    QStringList texts;
    for (const PreparedPage& page : prepared.pages) {
        for (const DrawItem& item : page.items) {
            // Several items can come from one data row, so a set counts rows and not cells. Items
            // with a negative dataRow are left out of the count.
            if (item.dataRow >= 0) dataRows.insert(item.dataRow);
            texts << item.text;
        }
    }
    if (all) {
        // The listing walks the table's own cursor and leaves it on the last row.
        model_.moveTo(int(model_.view().size()) - 1);
        expect(
            dataRows.size() == model_.view().size(),
            QStringLiteral("report All printed %1 rows for %2 visible").arg(dataRows.size()).arg(model_.view().size()));
    } else if (const ModelRow* row = model_.currentRow()) {
        // Looks for an item whose whole text is the ID. With an empty view there is no row to look
        // for, and only the preview itself is required.
        expect(texts.contains(QString::number(row->id)),
               QStringLiteral("report Current does not show ID %1").arg(row->id));
    }
}

// --- checks ------------------------------------------------------------------

void JourneyRunner::check() {
    const bool inDelete = QApplication::activeModalWidget() == Form4;
    expect(inDelete || !QApplication::activeModalWidget(), QStringLiteral("a modal window is still open"));
    TADOTable& table = Form1->ADOTable1;
    expect(table.State() == TDataSetState::Browse, QStringLiteral("the table is not browsing"));
    expect(Form1->Edit1->text() == searchText_,
           QStringLiteral("the search box holds %1, not %2").arg(visible(Form1->Edit1->text()), visible(searchText_)));
    expect(table.RecordCount() == model_.view().size(),
           QStringLiteral("%1 visible rows, expected %2").arg(table.RecordCount()).arg(model_.view().size()));
    expect(table.CurrentIndex() == model_.current(),
           QStringLiteral("current row %1, expected %2").arg(table.CurrentIndex()).arg(model_.current()));
    checkGrid();

    // The delete dialog shows the contact it opened on: the current one,
    // since nothing but the user changes the rows here.
    const ModelRow* current = model_.currentRow();
    const QLabel* const labels[] = {Form4->DBText1, Form4->DBText2, Form4->DBText3, Form4->DBText4};
    for (int f = 0; f < 4 && inDelete; ++f) {
        const QString wanted = current ? shownText(JourneyModel::shown(current->fields[f])) : QString();
        expect(labels[f]->text() == wanted, QStringLiteral("label %1 shows %2, expected %3")
                                                .arg(f + 1)
                                                .arg(visible(labels[f]->text()), visible(wanted)));
    }
    if (!inDelete) {
        checkFile();
        checkMessages();
    }
}

void JourneyRunner::checkGrid() {
    const QAbstractItemModel* grid = Form1->DBGrid1->model();
    expect(grid->rowCount() == model_.view().size(),
           QStringLiteral("the grid has %1 rows, expected %2").arg(grid->rowCount()).arg(model_.view().size()));
    if (grid->rowCount() != model_.view().size()) return;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const ModelRow& row = model_.row(model_.view()[r]);
        for (int c = 0; c < 4; ++c) {
            const QString shown = grid->data(grid->index(r, c)).toString();
            const QString wanted = shownText(JourneyModel::shown(row.fields[c]));
            expect(shown == wanted, QStringLiteral("grid cell (%1, %2) shows %3, expected %4")
                                        .arg(r)
                                        .arg(c)
                                        .arg(visible(shown), visible(wanted)));
        }
    }
    const QModelIndexList selected = Form1->DBGrid1->selectionModel()->selectedRows();
    const int current = model_.current();
    if (current < 0) {
        expect(selected.isEmpty(), QStringLiteral("the grid selects a row of an empty view"));
    } else {
        expect(Form1->DBGrid1->currentIndex().row() == current,
               QStringLiteral("the grid's current row is %1, expected %2")
                   .arg(Form1->DBGrid1->currentIndex().row())
                   .arg(current));
        QStringList rows;
        for (const QModelIndex& index : selected) rows << QString::number(index.row());
        expect(selected.size() == 1 && selected[0].row() == current,
               QStringLiteral("the grid selects rows [%1], not the current row %2")
                   .arg(rows.join(u','), QString::number(current)));
    }
}

void JourneyRunner::checkFile() {
    // Read anew through a separate connection, so a change the program has shown but not committed
    // is noticed.
    const QList<QList<QByteArray>> file = readRawRows(session_.databasePath());
    const QList<ModelRow>& rows = model_.rows();
    expect(file.size() == rows.size(),
           QStringLiteral("the file holds %1 rows, expected %2").arg(file.size()).arg(rows.size()));
    // Stops at the shorter list. The size check above has already recorded a difference in length,
    // and neither list is read past its end.
    for (qsizetype i = 0; i < std::min(file.size(), rows.size()); ++i) {
        expect(file[i][0].toLongLong() == rows[i].id,
               QStringLiteral("file row %1 has ID %2, expected %3").arg(i).arg(QString(file[i][0])).arg(rows[i].id));
        for (int f = 0; f < 4; ++f) {
            const Field& wanted = rows[i].fields[f];
            const QByteArray& stored = file[i][f + 1];
            // Null and empty text are told apart: a null array matches only a field without a
            // value, and an empty array only a field that holds empty text. Other values must
            // agree byte for byte.
            const bool same = stored.isNull() ? !wanted : wanted && stored == *wanted;
            expect(same, QStringLiteral("ID %1 field %2 stores %3, expected %4")
                             .arg(rows[i].id)
                             .arg(f + 1)
                             .arg(stored.isNull() ? QStringLiteral("Null") : QString(stored.left(40).toHex(' ')),
                                  wanted ? QString(wanted->left(40).toHex(' ')) : QStringLiteral("Null")));
        }
    }
}

void JourneyRunner::checkMessages() {
    QStringList shown;
    for (const RecordedMessage& m : session_.sink.messages) shown << m.text;
    bool same = shown.size() == expectedMessages_.size();
    // Messages must match in number and order, but each needs only to contain the expected words,
    // so the program may say more around them.
    for (qsizetype i = 0; same && i < shown.size(); ++i) same = shown[i].contains(expectedMessages_[i]);
    expect(same, QStringLiteral("messages shown: [%1], expected: [%2]")
                     .arg(shown.join(QLatin1String(" | ")), expectedMessages_.join(QLatin1String(" | "))));
    // Both lists start afresh, so each step answers only for its own messages.
    session_.sink.messages.clear();
    expectedMessages_.clear();
}
