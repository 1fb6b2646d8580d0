/*
 * Copies a widget's font, resizes it in pixels and reassigns it.
 */
#include "Placement.h"

#include <QWidget>

void useNoticeFont(QWidget* label) {
    QFont font = label->font();
    font.setPixelSize(9);
    label->setFont(font);
}
