#pragma once
#include <QIcon>
#include <QPixmap>

// The contact book's own artwork, drawn from the bundled SVG.
// A size x size picture drawn for the given device pixel ratio.
QPixmap programIconPixmap(int size, qreal devicePixelRatio = 1.0);
QIcon programIcon();
