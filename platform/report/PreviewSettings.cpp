/*
 * Splits a registry-style key into an organisation and a group, and opens the matching settings.
 */
#include "PreviewSettings.h"

#include <QSettings>

PreviewSettingsKey PreviewSettingsKey::fromRegistryKey(const QString& key) {
    // Either slash works and empty parts vanish: "/Software/Org/Viewer/Main" gives organisation
    // "Org" and group "Viewer/Main". An empty key, or "Software" alone, falls back to the default
    // organisation.
    QStringList parts = QString(key).replace('/', '\\').split('\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare("Software", Qt::CaseInsensitive) == 0) parts.removeFirst();
    PreviewSettingsKey result;
    result.organisation = parts.isEmpty() ? QStringLiteral("Report Preview") : parts.takeFirst();
    result.group = parts.join('/');
    return result;
}

// The caller owns the result, and the names it uses are relative to the group.
std::unique_ptr<QSettings> PreviewSettingsKey::open() const {
    auto settings = std::make_unique<QSettings>(organisation, QStringLiteral("Preview"));
    if (!group.isEmpty()) settings->beginGroup(group);
    return settings;
}
