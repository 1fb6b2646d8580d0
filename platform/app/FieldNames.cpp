/*
 * Finds the labels of a form that have a buddy and gives that field the cleaned caption as its
 * accessible name.
 */
#include "FieldNames.h"

#include <QLabel>

namespace {

QString spokenCaption(QString caption) {
    // A doubled ampersand is a literal one, so it is parked before the shortcut marks go: "&Terms
    // && notes:" becomes "Terms & notes".
    caption.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    caption = caption.trimmed();
    if (caption.endsWith(u':')) caption.chop(1);
    return caption.trimmed();
}

}  // namespace

void nameFieldsByTheirLabels(QWidget* form) {
    for (QLabel* label : form->findChildren<QLabel*>()) {
        QWidget* field = label->buddy();
        if (!field || qobject_cast<QLabel*>(field) || !field->accessibleName().isEmpty()) continue;
        field->setAccessibleName(spokenCaption(label->text()));
    }
}
