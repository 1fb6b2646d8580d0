/*
 * Draws the catalogue's SVG pictures into pixmaps that stay sharp on high-density screens.
 */
#include "Artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// Sits outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initCatalogueResources() { Q_INIT_RESOURCE(catalogue); }

void Artwork::registerResources() {
    static const bool once = (initCatalogueResources(), true);
    (void)once;
}

QPixmap Artwork::render(const QString& path) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At ratio 2 a 100 by 50 picture gets 200 by 100 pixels.
    QPixmap pixmap(svg.defaultSize() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(svg.defaultSize())));
    return pixmap;
}
