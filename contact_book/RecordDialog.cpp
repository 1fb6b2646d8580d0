#include "RecordDialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

#include "Handlers.h"
#include "WindowPlacement.h"

RecordDialog::RecordDialog(QWidget* parent) : QDialog(parent) {}

void RecordDialog::finishLayout()
{
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void RecordDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void RecordDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!placed_) {
        centreOnScreen(this);
        placed_ = true;
    }
    Guard([this] { FormActivate(); });
}
