#pragma once
// The edit dialog: changes the four texts of the current contact.
#include <string>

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

private:
    // The texts as loaded: a box left as it was keeps the field's stored
    // bytes, even where they are not valid UTF-8.
    QString loaded_[4];
    std::string loadedId_;  // the contact the boxes were filled from
};

extern TForm3* Form3;
