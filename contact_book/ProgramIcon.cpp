/*
 * Renders the bundled SVG into transparent pixmaps; programIcon gathers several sizes so that
 * small icons are drawn, not scaled down.
 */
#include "ProgramIcon.h"

#include <QPainter>
#include <QSvgRenderer>

static void initResources() {
    // The resources live in a static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(contact_book);
}

QPixmap programIconPixmap(int size, qreal devicePixelRatio) {
    initResources();
    QSvgRenderer renderer(QStringLiteral(":/contact_book/pendrell.svg"));
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting, which works in real pixels: size 16 at ratio 1.5 is drawn as 24 pixels,
    // then shown as 16.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(programIconPixmap(size));
    return icon;
}
