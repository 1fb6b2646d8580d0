#pragma once
// The delete dialog: shows the current contact live and removes it on "OK".
#include "RecordDialog.h"
#include "ui_Unit4.h"

class TForm4 : public RecordDialog, public Ui::TForm4 {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    void Button1Click();
    void Button2Click();
};

extern TForm4* Form4;
