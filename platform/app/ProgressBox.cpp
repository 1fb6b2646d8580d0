#include "ProgressBox.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <algorithm>

#include "Messages.h"

ProgressBox::ProgressBox(const QString& text, QWidget* owner)
    : dialog_(std::make_unique<QProgressDialog>(owner ? owner : QApplication::activeWindow())), text_(text) {
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setWindowTitle(MessageCaption());
    dialog_->setCancelButtonText(QObject::tr("Cancel"));
    // Plain text: it names files and servers, never markup.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    dialog_->setLabel(label);
    dialog_->setLabelText(elidedForBox(text));
    dialog_->setMinimumDuration(0);
    // The box stays until its work ends, whatever the bar says.
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    dialog_->setRange(0, 0);
    dialog_->show();
}

// Hidden before it goes: an error box shown next runs its own event loop.
ProgressBox::~ProgressBox() { dialog_->hide(); }

void ProgressBox::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    dialog_->setLabelText(elidedForBox(text));
}

void ProgressBox::setProgress(int done, int total) {
    if (total <= 0) {
        if (dialog_->maximum() != 0) dialog_->setRange(0, 0);
        return;
    }
    if (dialog_->maximum() != total) dialog_->setRange(0, total);
    dialog_->setValue(std::min(done, total));
}

bool ProgressBox::cancelled() const { return dialog_->wasCanceled(); }
