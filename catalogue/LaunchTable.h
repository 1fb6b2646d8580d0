#pragma once
// The catalogue's examples: caption, icon, folder and executable of each,
// with the place of its launch button and of its "Source" button.
#include <QSize>
#include <QString>
#include <span>

struct LaunchEntry {
    const char* caption;  // UTF-8, exactly as shown
    int icon;             // index into the window's image list
    const char* folder;   // relative to the catalogue's folder, ends in '/'
    const char* exeBase;  // executable name without the platform's suffix
    int left, top;        // launch button
    int sourceLeft, sourceTop;
    int tab, sourceTab;  // places in the window's tab order
};

inline constexpr QSize LaunchButtonSize{193, 27};
inline constexpr QSize SmallButtonSize{67, 25};
inline constexpr int SourceIcon = 25;

std::span<const LaunchEntry> launchTable();

// Base folder of the running catalogue: its executable's folder with a
// trailing '/'. The working directory plays no part.
QString baseFolder(const QString& exeName);
QString launchFile(const QString& base, const LaunchEntry& entry);
QString launchDirectory(const QString& base, const LaunchEntry& entry);
