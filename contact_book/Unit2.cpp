#include "Unit2.h"

#include <optional>

#include "ContactCards.h"
#include "Messages.h"
#include "Unit1.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : RecordDialog(parent) {
    setupUi(this);
    finishLayout();
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

// The boxes keep what they held last time: a second showing starts from it.
void TForm2::FormActivate() { Edit1->setFocus(); }

void TForm2::Button1Click() {
    TADOTable& table = Form1->ADOTable1;
    // The ID is left to the database.
    table.InsertRecord({std::nullopt, Edit1->text().toStdString(), Edit2->text().toStdString(),
                        Edit3->text().toStdString(), Edit4->text().toStdString()});
    // The new contact is the current one.
    const std::int64_t id = table.FieldByName("ID").AsInteger();
    // Gone already only when someone else deleted it right after: nothing to take back then.
    if (table.RowValuesById(id)) Form1->changeMade(UndoStep::inserted(table, id));
    // Closed first: should the card fail to follow, the contact is stored and OK must not store it twice.
    close();
    cardFollowsRow(table, id);
}

void TForm2::Button2Click() { close(); }
