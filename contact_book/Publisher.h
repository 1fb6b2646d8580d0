#pragma once
// The publisher's web address and this example's order page, kept in one
// place so the caption, the title and the link agree.
#include <QString>

namespace Publisher {
inline const QString WebAddress = QStringLiteral("www.tuvrenna.example");
inline const QString OrderPage = QStringLiteral("https://www.tuvrenna.example/order/database-all-in-one");
}  // namespace Publisher
