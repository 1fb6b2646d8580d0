#pragma once
// A list of same-sized icons addressed by index, cut from one strip image
// (icons side by side, left to right). An SVG strip stays vector artwork:
// each icon is drawn at the pixel size it is shown at, so it is sharp at any
// device pixel ratio.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <memory>

class TImageList {
public:
    TImageList(int width = 16, int height = 16);
    // Loads a strip (PNG or SVG); returns false when it cannot be read.
    bool loadStrip(const QString& path);
    int Count() const;
    QIcon icon(int index) const;
    // The icon at its logical size, drawn for the given device pixel ratio.
    QPixmap pixmap(int index, qreal devicePixelRatio = 1.0) const;

    struct Strip;

private:
    int width_, height_;
    std::shared_ptr<const Strip> strip_;
};
