/*
 * Turns a bare Enter or Return into a click and leaves other keys to QPushButton.
 */
#include "TButton.h"

#include <QKeyEvent>

TButton::TButton(QWidget* parent) : QPushButton(parent) {}

TButton::TButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric pad arrives with KeypadModifier set, so that modifier alone still
    // counts as bare.
    const bool bare = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (bare && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // A held key would start the same program over and over.
        if (!event->isAutoRepeat() && isEnabled()) click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
