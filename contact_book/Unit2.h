#pragma once
// The insert dialog: adds one contact with the four texts typed.
#include "RecordDialog.h"
#include "ui_Unit2.h"

class TForm2 : public RecordDialog, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    void Button1Click();
    void Button2Click();

protected:
    void FormActivate() override;
};

extern TForm2* Form2;
