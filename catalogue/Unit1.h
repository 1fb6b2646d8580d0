#pragma once
// The catalogue window: one launch button and one "Source" button per
// example, "About", "Exit", and the order link in the status bar.
// Wired from its .ui as every form is (see contact_book/Unit1.h).
#include <QWidget>
#include <vector>

#include "LaunchTable.h"
#include "TImageList.h"
#include "ui_Unit1.h"

// From the .ui: Button70 is About, Button9 is Exit.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TImageList ImageList1;
    std::vector<TIconButton*> LaunchButtons;  // in launch table order
    std::vector<TIconButton*> SourceButtons;  // beside them, same order

    void LaunchButtonClick(const LaunchEntry& entry);
    void Button19Click();  // every "Source" button and "About"
    void Button9Click();
    void StatusBar1DrawPanel(int index, const QRect& rect);
    void LinkLabel1LinkClick(const QString& link);

private:
    void FormCreate();
    TIconButton* makeButton(const QString& caption, QRect geometry, int icon, QPoint margins);
    void createLaunchButtons();
    void setTabOrder();

    QWidget* firstTabStop_ = nullptr;
};

extern TForm1* Form1;
