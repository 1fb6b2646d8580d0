#pragma once
// The delete dialog: shows the current contact as it was when the dialog
// opened and removes just that contact on "OK".
#include <string>

#include "RecordDialog.h"
#include "ui_Unit4.h"

class TForm4 : public RecordDialog, public Ui::TForm4 {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    void Button1Click();
    void Button2Click();

protected:
    void FormActivate() override;

private:
    void showLoaded();

    QString loaded_[4];
    std::string loadedId_;  // the contact the labels show
};

extern TForm4* Form4;
