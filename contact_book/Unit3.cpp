#include "Unit3.h"

#include "Handlers.h"
#include "Unit1.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : RecordDialog(parent)
{
    setupUi(this);
    finishLayout();
    connect(Button1, &QPushButton::clicked, this, handler([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, handler([this] { Button2Click(); }));
}

TForm3::~TForm3()
{
    if (Form3 == this)
        Form3 = nullptr;
}

static QString fieldText(const char* name)
{
    return QString::fromStdString(Form1->ADOTable1.FieldByName(name).AsString());
}

// Reloaded on every showing, so texts typed and then cancelled are gone.
void TForm3::FormActivate()
{
    Edit1->setText(fieldText("firstname"));
    Edit2->setText(fieldText("lastname"));
    Edit3->setText(fieldText("address"));
    Edit4->setText(fieldText("phone"));
    Edit1->setFocus();
    Edit1->selectAll();
}

void TForm3::Button1Click()
{
    TADOTable& table = Form1->ADOTable1;
    table.Edit();
    table.FieldByName("firstname").setAsString(Edit1->text().toStdString());
    table.FieldByName("lastname").setAsString(Edit2->text().toStdString());
    table.FieldByName("address").setAsString(Edit3->text().toStdString());
    table.FieldByName("phone").setAsString(Edit4->text().toStdString());
    table.Post();
    close();
}

void TForm3::Button2Click()
{
    close();
}
