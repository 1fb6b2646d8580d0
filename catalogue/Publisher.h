#pragma once
// The publisher's fixed texts: web domain, order page and notices.
#include <QString>

namespace Publisher {
inline const QString WebDomain = QStringLiteral("www.tuvrenna.example");
inline const QString OrderPage = QStringLiteral("https://www.tuvrenna.example/order/collection");
inline const QString Copyright = QStringLiteral("Copyright \u00A9 2013-2026 Tuvrenna");
inline const QString Notice = QStringLiteral(
    "Copyright \u00A9 2013-2026 Tuvrenna. Tuvrenna is a trademark of its owner; "
    "other names are trademarks of their respective owners. Icons and banner "
    "drawn for this collection.");
}  // namespace Publisher
