#pragma once
#include <QMargins>

class QWidget;

// The frame the window manager is going to put around a window that is not
// mapped yet, asked for as EWMH says (_NET_REQUEST_FRAME_EXTENTS), so the
// window can be placed by its frame before it first appears. Null margins
// when the platform is not X11, the window manager does not offer it, or it
// does not answer within a moment.
QMargins requestFrameExtents(QWidget* window);
