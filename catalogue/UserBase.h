#pragma once
// The user's own base folder, which the launcher runs the catalogue from:
// links to the installed catalogue and contact book, and the user's copy of
// the sample contacts, never replaced once made. Made on the first start.
#include <QString>
#include <optional>

// Makes `base` ready from the installed tree `installed` (absolute, no
// trailing '/'). Returns what went wrong, in words for the user, or nothing.
std::optional<QString> prepareUserBase(const QString& installed, const QString& base);

// Makes `folder` and its missing parents. Folders made here are the user's
// alone (0700, as the XDG base directory rules ask); folders that exist keep
// their modes. Returns what went wrong, naming the folder, or nothing.
std::optional<QString> makePrivateFolders(const QString& folder);
