#pragma once
// The catalogue's pictures, drawn from the SVG sources in the resources.
#include <QPixmap>
#include <QString>

namespace Artwork {
inline const QString Banner = QStringLiteral(":/catalogue/art/banner.svg");
// What the banner says, for those who hear it.
inline const QString BannerText = QStringLiteral("Tuvrenna Collection, examples and applications");
inline const QString Icons = QStringLiteral(":/catalogue/art/icons.svg");
inline const QString LinkIcon = QStringLiteral(":/catalogue/art/link.svg");
inline const QString ProgramIcon = QStringLiteral(":/catalogue/art/oskavo.svg");

// Makes the pictures reachable; the library's resources are not linked in
// by themselves.
void registerResources();

// Renders an SVG at its own size (scaled for the device pixel ratio).
QPixmap render(const QString& path);
}  // namespace Artwork
