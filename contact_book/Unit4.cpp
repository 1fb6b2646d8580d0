/*
 * Ties four labels to the main window's data source so they show the current contact, then deletes
 * that contact on Button1 or just closes on Button2.
 */
#include "Unit4.h"

#include "app/Messages.h"
#include "Unit1.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : RecordDialog(parent) {
    setupUi(this);
    finishLayout();

    TDBText* const labels[] = {DBText1, DBText2, DBText3, DBText4};
    const char* const fields[] = {"firstname", "lastname", "address", "phone"};
    for (int i = 0; i < 4; ++i) {
        QPalette palette = labels[i]->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        labels[i]->setPalette(palette);
        labels[i]->setDataField(QString::fromLatin1(fields[i]));
        // A dialog built before the main window keeps its field names but has no source to show.
        if (Form1) labels[i]->setDataSource(&Form1->DataSource1);
    }

    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
}

TForm4::~TForm4() {
    if (Form4 == this) Form4 = nullptr;
}

// The dialog itself is the confirmation: no further question.
void TForm4::Button1Click() {
    // An exception thrown here skips close(), so the dialog stays open.
    Form1->ADOTable1.Delete();
    close();
}

void TForm4::Button2Click() { close(); }
