/*
 * Reads the user's connection string and falls back to the fixed one when the setting is missing
 * or blank.
 */
#include "ConnectionSetting.h"

#include <QSettings>

std::string contactConnectionString() {
    const QSettings settings(QStringLiteral("Tuvrenna"), QStringLiteral("Pendrell"));
    const QString text = settings.value(QStringLiteral("Database/ConnectionString")).toString().trimmed();
    return text.isEmpty() ? std::string(kFixedConnectionString) : text.toStdString();
}
