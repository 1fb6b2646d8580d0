#pragma once
#include <QIcon>
#include <QPixmap>

// The contact book's own artwork, drawn from the bundled SVG.
QPixmap programIconPixmap(int size);
QIcon programIcon();
