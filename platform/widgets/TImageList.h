#pragma once
// A list of same-sized icons addressed by index, cut from one strip image
// (icons side by side, left to right).
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

class TImageList {
public:
    TImageList(int width = 16, int height = 16);
    // Loads a strip (PNG or SVG); returns false when it cannot be read.
    bool loadStrip(const QString& path);
    int Count() const { return static_cast<int>(images_.size()); }
    QIcon icon(int index) const;
    QPixmap pixmap(int index) const;
private:
    int width_, height_;
    std::vector<QPixmap> images_;
};
