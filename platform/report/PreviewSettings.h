#pragma once
// Where the preview keeps its user settings. A registry-style key such as
// "\Software\Fast Reports" maps to QSettings with the segment after
// "Software" as organisation, "Preview" as application, and any further
// segments as a group inside it.
#include <QString>
#include <memory>

class QSettings;

struct PreviewSettingsKey {
    QString organisation;
    QString group;  // empty or "a/b"

    static PreviewSettingsKey fromRegistryKey(const QString& key);
    std::unique_ptr<QSettings> open() const;  // positioned inside the group
};
