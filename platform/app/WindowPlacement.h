#pragma once
class QWidget;

// Puts a top-level window at the centre of its screen's available area,
// frame included. Before a window manager has framed the window its frame is
// not known yet: the frame of another window of the program stands in for
// it, and the window is centred again once its own frame is known.
// A fixed-size window larger than the screen's free area is made to fit it,
// its controls scrolled, and its top-left corner stays on the screen.
void centreOnScreen(QWidget* window);
