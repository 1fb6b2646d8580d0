#pragma once
// The edit dialog: changes the four texts of the current contact.
#include "RecordDialog.h"
#include "ui_Unit3.h"

class TForm3 : public RecordDialog, public Ui::TForm3 {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    void Button1Click();
    void Button2Click();

protected:
    void FormActivate() override;
};

extern TForm3* Form3;
