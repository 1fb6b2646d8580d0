#pragma once
// The contact book's main window: the contact grid with its search box, the
// record and report buttons, the menu and the purchase link. It owns the
// data and report components the dialogs reach through Form1.
//
// How every form of both programs is made: the class inherits the Ui class
// generated from its .ui file, so its controls are plain members by their
// .ui names (Button1, Edit1, ...). The constructor calls setupUi(this) and
// centreOnFirstShow(this) (the record dialogs' base does that for them),
// and connects each handler through guarded().
#include <QMainWindow>
#include <QVariant>

#include "TADOConnection.h"
#include "TADOTable.h"
#include "TDataSource.h"
#include "TfrxReport.h"
#include "UndoHistory.h"
#include "ui_Unit1.h"

class TForm1 : public QMainWindow, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Declared in this order so the table goes before its connection.
    TADOConnection ADOConnection1;
    TADOTable ADOTable1;
    TDataSource DataSource1;
    TfrxDBDataset frxDBDataset1;
    TfrxReport frxReport1;
    TfrxReport frxReport2;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Edit1Change();
    void LinkLabel1LinkClick(const QString& link);
    void About1Click();
    void frxReport2GetValue(const QString& varName, QVariant& value);

    // A change to the contacts this window just made (the dialogs, a
    // drop): Ctrl+Z takes it back, and the status bar says so.
    void changeMade(UndoStep step);
    // Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) outside the search box's own typing.
    void UndoLastChange();
    void RedoLastChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // vCard and CSV files dropped on the window are imported after asking.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setUpData();
    void setUpReports();
    void connectHandlers();
    void placeLinkLabel();
    void awaitCurrentContact();
    void setUpStatusBar();
    // The keys that take back and make again the contacts' changes; in the
    // search box they first undo and redo its own typing.
    void connectHistoryKeys();
    bool searchBoxKey(QEvent* event);
    // Says what was done, in the status bar, which screen readers follow.
    void tell(const QString& text);
    // On a server: the status bar line that says whether it is reached.
    void watchServerLink();

    UndoHistory history_;
    // Ctrl+Z in the search box last took back a contacts' change, not the
    // box's typing: Ctrl+Shift+Z there makes that change again first.
    bool contactsUndoneLast_ = false;
};

extern TForm1* Form1;
