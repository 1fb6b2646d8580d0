#pragma once
// The catalogue window: one launch button and one "Source" button per
// example, "About", "Exit", and the order link in the status bar.
#include <QWidget>
#include <memory>
#include <vector>

#include "LaunchTable.h"
#include "TImageList.h"

class QFrame;
class QLabel;
class TIconButton;
class TLinkLabel;
class TStatusBar;
namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Label7;
    TStatusBar* StatusBar1;
    TLinkLabel* LinkLabel1;
    TIconButton* Button70;  // About
    TIconButton* Button9;   // Exit
    TImageList ImageList1;
    std::vector<TIconButton*> LaunchButtons;  // in launch table order
    std::vector<TIconButton*> SourceButtons;  // beside them, same order

    void LaunchButtonClick(const LaunchEntry& entry);
    void Button19Click();  // every "Source" button and "About"
    void Button9Click();
    void StatusBar1DrawPanel(int index, const QRect& rect);
    void LinkLabel1LinkClick(const QString& link);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    TIconButton* makeButton(const QString& caption, QRect geometry, int icon, QPoint margins);
    void createLaunchButtons();
    void setTabOrder();

    std::unique_ptr<Ui::TForm1> ui;
    bool placed_ = false;
    QWidget* firstTabStop_ = nullptr;
};

extern TForm1* Form1;
