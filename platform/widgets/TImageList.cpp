/*
 * Cuts a strip image into equal cells and hands them out by index as icons or pixmaps. loadStrip
 * turns the file into a Strip, and both icon and pixmap end up in Strip::draw, the icon through an
 * engine that draws when Qt asks for a size. Strips are shared by pointer, so icons handed out
 * earlier keep their artwork after another strip is loaded or the list is gone.
 */
#include "TImageList.h"

#include <QApplication>
#include <QFileInfo>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

// Either the SVG source, drawn per request, or the cells cut from a bitmap.
struct TImageList::Strip {
    std::unique_ptr<QSvgRenderer> svg;
    QSizeF cell;  // one icon's box in the SVG's own units
    std::vector<QPixmap> bitmaps;
    int count = 0;

    QPixmap draw(int index, QSize pixels) const {
        // icon and pixmap check the range before a call gets here; release builds compile the
        // assert out.
        Q_ASSERT(index >= 0 && index < count);
        if (!svg)
            return bitmaps[static_cast<std::size_t>(index)].scaled(pixels, Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // One renderer serves all icons of the strip, so the view box must be moved to the wanted
        // cell before each render. With cells 24 units wide, index 2 starts at 48.
        svg->setViewBox(QRectF(QPointF(index * cell.width(), 0), cell));
        svg->render(&painter);
        return QPixmap::fromImage(image);
    }
};

namespace {

bool isSvg(const QString& path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
}

// Cells are width x height icons; the strip's width in icon pixels is
// rounded as drawing it at the icon height would round it.
std::shared_ptr<TImageList::Strip> readSvg(const QString& path, int width, int height) {
    auto strip = std::make_shared<TImageList::Strip>();
    strip->svg = std::make_unique<QSvgRenderer>(path);
    const QRectF box = strip->svg->viewBoxF();
    if (!strip->svg->isValid() || box.height() <= 0) return nullptr;
    // A box of 47.9 x 24 units at 16 x 16 icons gives 31.93, rounded to 32, so two icons; cutting
    // off the fraction would lose the second. Each cell is then 24 units wide.
    const int stripPixels = static_cast<int>(std::lround(box.width() * height / box.height()));
    strip->count = stripPixels / width;
    strip->cell = QSizeF(box.height() * width / height, box.height());
    return strip;
}

std::shared_ptr<TImageList::Strip> readBitmap(const QString& path, int width, int height) {
    const QImage image(path);
    auto strip = std::make_shared<TImageList::Strip>();
    // Only cells of full width are kept: a strip 40 wide gives two 16-pixel icons and drops the
    // last 8 columns. An unreadable image yields no cells, which loadStrip reports as false.
    for (int x = 0; !image.isNull() && x + width <= image.width(); x += width)
        strip->bitmaps.push_back(QPixmap::fromImage(image.copy(x, 0, width, height)));
    strip->count = static_cast<int>(strip->bitmaps.size());
    return strip;
}

// Draws one icon of a strip at whatever pixel size Qt asks for; the styles'
// disabled look is made from the drawn pixels as for any other icon.
class StripIconEngine final : public QIconEngine {
public:
    StripIconEngine(std::shared_ptr<const TImageList::Strip> strip, int index, QSize size)
        : strip_(std::move(strip)), index_(index), size_(size) {}

    QPixmap pixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State) override {
        if (pixels.isEmpty()) return {};
        const auto key = std::make_pair(pixels.width(), pixels.height());
        auto found = cache_.find(key);
        if (found == cache_.end()) found = cache_.emplace(key, strip_->draw(index_, pixels)).first;
        // The cache holds the normal look only, by pixel size; the disabled look is made afresh on
        // each call. Other modes get the normal picture.
        if (mode != QIcon::Disabled || !qApp) return found->second;
        QStyleOption option;
        return QApplication::style()->generatedIconPixmap(mode, found->second, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // rect is in logical units: 16 x 16 at ratio 1.5 is drawn as 24 x 24 pixels, and tagging
        // the pixmap with the ratio brings it back to 16 x 16 on screen.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // May enlarge: a 16 x 16 icon asked for at 40 x 24 answers 24 x 24.
        return size_.scaled(size, Qt::KeepAspectRatio).boundedTo(size);
    }

    // The clone shares the strip but starts with an empty cache.
    QIconEngine* clone() const override { return new StripIconEngine(strip_, index_, size_); }

private:
    std::shared_ptr<const TImageList::Strip> strip_;
    int index_;
    QSize size_;
    std::map<std::pair<int, int>, QPixmap> cache_;
};

}  // namespace

TImageList::TImageList(int width, int height) : width_(width), height_(height) {}

bool TImageList::loadStrip(const QString& path) {
    auto strip = isSvg(path) ? readSvg(path, width_, height_) : readBitmap(path, width_, height_);
    // On failure the strip loaded before stays in use.
    if (!strip || strip->count == 0) return false;
    strip_ = std::move(strip);
    return true;
}

int TImageList::Count() const { return strip_ ? strip_->count : 0; }

QIcon TImageList::icon(int index) const {
    if (index < 0 || index >= Count()) return {};
    // QIcon takes ownership of the engine.
    return QIcon(new StripIconEngine(strip_, index, QSize(width_, height_)));
}

QPixmap TImageList::pixmap(int index, qreal devicePixelRatio) const {
    if (index < 0 || index >= Count()) return {};
    const QSize pixels(static_cast<int>(std::lround(width_ * devicePixelRatio)),
                       static_cast<int>(std::lround(height_ * devicePixelRatio)));
    QPixmap image = strip_->draw(index, pixels);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
