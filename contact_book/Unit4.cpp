#include "Unit4.h"

#include <QStringList>

#include "Messages.h"
#include "ReadableColour.h"
#include "ShownText.h"
#include "Unit1.h"

TForm4* Form4 = nullptr;

namespace {
const char* const kFields[] = {"firstname", "lastname", "address", "phone"};

QString fieldText(const char* name) { return QString::fromStdString(Form1->ADOTable1.FieldByName(name).AsString()); }

// What a screen reader says of the dialog: whom it deletes.
QString whomItDeletes(const QString (&values)[4]) {
    QStringList said;
    if (const QString name = (values[0] + ' ' + values[1]).trimmed(); !name.isEmpty()) said << name;
    for (int i = 2; i < 4; ++i)
        if (!values[i].isEmpty()) said << values[i];
    return said.isEmpty() ? QStringLiteral("Delete this contact, which holds no text?")
                          : QStringLiteral("Delete %1?").arg(said.join(QStringLiteral(", ")));
}
}  // namespace

TForm4::TForm4(QWidget* parent) : RecordDialog(parent) {
    setupUi(this);
    finishLayout();

    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
}

TForm4::~TForm4() {
    if (Form4 == this) Form4 = nullptr;
}

// The labels hold what the user confirms: others' changes meanwhile do not
// slip another contact under "OK".
void TForm4::FormActivate() {
    for (int i = 0; i < 4; ++i) loaded_[i] = fieldText(kFields[i]);
    loadedId_ = Form1->ADOTable1.FieldByName("ID").AsString();
    showLoaded();
}

void TForm4::showLoaded() {
    TDBText* const labels[] = {DBText1, DBText2, DBText3, DBText4};
    QString shown[4];
    for (int i = 0; i < 4; ++i) {
        shown[i] = shownText(loaded_[i]);
        labels[i]->setText(shown[i]);
        // An empty label would be read as its caption.
        labels[i]->setAccessibleName(shown[i].isEmpty() ? QStringLiteral("empty") : shown[i]);
        QPalette palette = labels[i]->palette();
        palette.setColor(QPalette::WindowText, blackWhereReadable(this->palette()));
        labels[i]->setPalette(palette);
    }
    setAccessibleDescription(whomItDeletes(shown));
}

// The dialog itself is the confirmation: no further question.
void TForm4::Button1Click() {
    TADOTable& table = Form1->ADOTable1;
    // Only a deletion moves the current row away while the dialog is open.
    if (table.RecordCount() == 0 || table.FieldByName("ID").AsString() != loadedId_) table.FailChangedElsewhere(true);
    // Changed meanwhile: refused as a stale edit is; the labels show their
    // change, so the next OK deletes the contact as it is now.
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        const QString now = fieldText(kFields[i]);
        changed = changed || now != loaded_[i];
        loaded_[i] = now;
    }
    if (changed) {
        showLoaded();
        table.FailChangedElsewhere(false);
    }
    const std::int64_t id = table.FieldByName("ID").AsInteger();
    ContactSide before = contactNow(table, id);
    table.Delete();
    Form1->changeMade(UndoStep::deleted(table, id, std::move(before)));
    close();
}

void TForm4::Button2Click() { close(); }
