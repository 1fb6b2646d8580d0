#include "Unit3.h"

#include "ContactCards.h"
#include "Messages.h"
#include "Unit1.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : RecordDialog(parent) {
    setupUi(this);
    finishLayout();
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
}

TForm3::~TForm3() {
    if (Form3 == this) Form3 = nullptr;
}

namespace {
const char* const kFields[] = {"firstname", "lastname", "address", "phone"};

QString fieldText(const char* name) { return QString::fromStdString(Form1->ADOTable1.FieldByName(name).AsString()); }
}  // namespace

// Reloaded on every showing, so texts typed and then cancelled are gone.
void TForm3::FormActivate() {
    QLineEdit* const boxes[] = {Edit1, Edit2, Edit3, Edit4};
    for (int i = 0; i < 4; ++i) {
        loaded_[i] = fieldText(kFields[i]);
        fillBox(boxes[i], loaded_[i]);
    }
    loadedId_ = Form1->ADOTable1.FieldByName("ID").AsString();
    Edit1->setFocus();
    Edit1->selectAll();
}

void TForm3::Button1Click() {
    TADOTable& table = Form1->ADOTable1;
    // Others' changes show while the dialog is open. Only a deletion moves
    // the current row away: these texts never go into another contact.
    if (table.RecordCount() == 0 || table.FieldByName("ID").AsString() != loadedId_) table.FailChangedElsewhere(true);
    // Changed meanwhile: refused as a guarded write is. Boxes the user left
    // alone take the other one's texts, so the next OK stores only what was
    // typed here, on top of their change.
    QLineEdit* const boxes[] = {Edit1, Edit2, Edit3, Edit4};
    // A box showing only the beginning of its text is never typed in.
    const auto typed = [&](int i) { return holdsWhole(boxes[i]) && boxes[i]->text() != loaded_[i]; };
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        const QString now = fieldText(kFields[i]);
        if (now == loaded_[i]) continue;
        // Already what was typed here (our own earlier change, found stored after all): no conflict.
        changed = changed || !typed(i) || now != boxes[i]->text();
        if (!typed(i)) fillBox(boxes[i], now);
        loaded_[i] = now;
    }
    if (changed) table.FailChangedElsewhere(false);
    const std::int64_t id = table.FieldByName("ID").AsInteger();
    std::optional<RowValues> before = table.RowValuesById(id);
    table.Edit();
    for (int i = 0; i < 4; ++i) {
        if (typed(i)) table.FieldByName(kFields[i]).setAsString(boxes[i]->text().toStdString());
    }
    table.Post();
    close();
    // Nothing typed: nothing stored. Gone already: someone else deleted it right after.
    if (const auto after = table.RowValuesById(id); !after || after == before) return;
    // Read once the fields are stored, so that the server hears of the edit
    // first: the card changes only when it follows them, below.
    Form1->changeMade(UndoStep::edited(table, id, {std::move(before), cardOf(table, id)}));
    cardFollowsRow(table, id);
}

void TForm3::Button2Click() { close(); }
