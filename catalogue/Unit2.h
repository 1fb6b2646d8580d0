#pragma once
// The About and order dialog: what the collection is and where to order it.
#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class TButton;
class TLinkLabel;
namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    QLabel* Image1;
    QFrame* Panel1;
    QLabel* Label2;
    QLabel* Image2;
    TLinkLabel* LinkLabel3;
    QLabel* Label1;
    TButton* Button1;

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

private:
    std::unique_ptr<Ui::TForm2> ui;
    bool placed_ = false;
};

extern TForm2* Form2;
