#include "TImageList.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QImage readStrip(const QString& path, int height) {
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) != 0)
        return QImage(path);
    QSvgRenderer svg(path);
    if (!svg.isValid() || svg.defaultSize().height() <= 0)
        return {};
    // Render at the icon height, keeping the strip's proportions.
    const QSize size = svg.defaultSize();
    const int width = (size.width() * height + size.height() / 2) / size.height();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

}  // namespace

TImageList::TImageList(int width, int height) : width_(width), height_(height) {}

bool TImageList::loadStrip(const QString& path) {
    const QImage strip = readStrip(path, height_);
    if (strip.isNull() || strip.width() < width_)
        return false;
    images_.clear();
    for (int x = 0; x + width_ <= strip.width(); x += width_)
        images_.push_back(QPixmap::fromImage(strip.copy(x, 0, width_, height_)));
    return true;
}

QIcon TImageList::icon(int index) const {
    const QPixmap image = pixmap(index);
    return image.isNull() ? QIcon() : QIcon(image);
}

QPixmap TImageList::pixmap(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return images_[static_cast<std::size_t>(index)];
}
