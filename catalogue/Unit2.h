#pragma once
// The About and order dialog: what the collection is and where to order it.
#include <QDialog>

#include "ui_Unit2.h"

class TForm2 : public QDialog, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    void FormActivate();
    void FormKeyPress(int key);
    void Button1Click();
    void LinkLabel3LinkClick(const QString& link);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

extern TForm2* Form2;
