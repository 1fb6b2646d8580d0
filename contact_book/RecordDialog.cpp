#include "RecordDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <limits>

#include "Handlers.h"
#include "WindowPlacement.h"

RecordDialog::RecordDialog(QWidget* parent) : QDialog(parent) {}

void RecordDialog::finishLayout()
{
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // A line edit cuts at 32767 characters unless told otherwise; a field
    // may hold far more, and none of it may be lost on the way through.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setMaxLength(std::numeric_limits<int>::max());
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
