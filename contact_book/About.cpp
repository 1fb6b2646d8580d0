#include "About.h"

#include <QKeyEvent>

#include "ProgramIcon.h"
#include "WindowPlacement.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    centreOnFirstShow(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(379, 218);
    ProgramIcon->setPixmap(programIconPixmap(64, devicePixelRatio()));
    // Named for a screen reader, which otherwise says "image" and "panel".
    ProgramIcon->setAccessibleName(QStringLiteral("Program icon"));
    Panel1->setAccessibleName(QStringLiteral("About the program"));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() {
    // The pointer may hold another box by now; it is cleared only if it still holds this one.
    if (AboutBox == this) AboutBox = nullptr;
}

// OK is the default button, but no button cancels: Esc does nothing.
void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
