#pragma once
class QWidget;

// Placing windows and sizing their text.

// Centres a window on the available area of its screen.
void centreOnScreen(QWidget* window);

// Gives a label the small notice font: the window's face at 9 pixels (7 pt).
void useNoticeFont(QWidget* label);
