#pragma once
class QWidget;

// Sizing the catalogue's text.

// Gives a label the small notice font: the window's face at 9 pixels (7 pt).
void useNoticeFont(QWidget* label);
