#include "RecordDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <limits>

#include "Messages.h"
#include "ShownText.h"
#include "WindowPlacement.h"

namespace {
// A line edit lays this many characters out in well under a tenth of a second.
constexpr qsizetype kEditableCharacters = 200000;
}  // namespace

RecordDialog::RecordDialog(QWidget* parent) : QDialog(parent) { centreOnFirstShow(this); }

void RecordDialog::fillBox(QLineEdit* box, const QString& text) {
    const bool whole = text.size() <= kEditableCharacters;
    box->setReadOnly(!whole);
    box->setToolTip(
        whole ? QString()
              : QStringLiteral("This field holds %L1 characters, too many to change here; it is kept as it is.")
                    .arg(text.size()));
    box->setText(whole ? text : shownText(text));
}

bool RecordDialog::holdsWhole(const QLineEdit* box) { return !box->isReadOnly(); }

void RecordDialog::finishLayout() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // A line edit cuts at 32767 characters unless told otherwise; a field
    // may hold far more, and none of it may be lost on the way through.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setMaxLength(std::numeric_limits<int>::max());
    // The platform's buttons press themselves on Enter; here no key but a
    // click or Space may store or drop the user's change, so Enter and Esc
    // stop before any control sees them.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

namespace {
bool isEnterOrEsc(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}
}  // namespace

bool RecordDialog::eventFilter(QObject* watched, QEvent* event) {
    if (isEnterOrEsc(event)) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RecordDialog::keyPressEvent(QKeyEvent* event) {
    if (isEnterOrEsc(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Guard([this] { FormActivate(); });
}
