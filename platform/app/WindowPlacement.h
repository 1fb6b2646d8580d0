#pragma once
#include <functional>

class QWidget;

// Every form calls this once, from its constructor: the first time the
// program shows the window it goes to the centre of its screen's available
// area, frame included, and then `andThen` runs. Later showings (a restore
// from the taskbar as well) leave it where the user put it.
// Before a window manager has framed the window its frame is not known yet:
// it is asked for before the window is mapped (X11); without an answer the
// frame of another window of the program stands in for it, and the window
// is centred again once its own frame is known.
// A fixed-size window larger than the screen's free area is made to fit it,
// its controls scrolled, and its top-left corner stays on the screen.
void centreOnFirstShow(QWidget* window, std::function<void()> andThen = {});
