#pragma once
// Text colours that stay readable whatever the desktop's theme: at least
// WCAG's 4.5:1 against the background they are drawn on.
#include <QColor>
#include <QPalette>

class QWidget;

// WCAG's contrast ratio, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// Gray text on the palette's window: as far from the text colour towards
// the background as keeps 4.5:1.
QColor readableGray(const QPalette& palette);

// Black, as a layout may ask for, where black can be read on the palette's
// window; the theme's own text colour on a dark one.
QColor blackWhereReadable(const QPalette& palette);

// Labels below root whose layout marks them gray (the dynamic property
// "grayText") take readableGray of the widget they are drawn on.
void applyGrayText(QWidget* root);
