#pragma once
class QWidget;

// Puts a top-level window at the centre of its screen's available area.
void centreOnScreen(QWidget* window);
