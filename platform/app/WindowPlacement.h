#pragma once
class QWidget;

// Puts a top-level window at the centre of its screen's available area,
// frame included. Before a window manager has framed the window its frame is
// not known yet: the frame of another window of the program stands in for
// it, and the window is centred again once its own frame is known.
void centreOnScreen(QWidget* window);
