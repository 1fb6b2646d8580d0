#pragma once
// Turns a Jet file into the program's own SQLite format in place, keeping
// the original bytes under a backup name beside it. At every moment the
// file's own name holds either the untouched Jet file or the complete
// converted database.
#include <string>
#include <vector>

namespace jet {

// "<stem>.jet-backup<ext>" beside path, or "<stem>.jet-backup-2<ext>", -3 ...
// for the first name not taken.
std::string backupPathFor(const std::string& path);

// Removes what conversions of path killed part-way left beside it (the
// unfinished database and its journal); never the files of a conversion
// that is running, nor files of other programs named alike.
void removeLeftovers(const std::string& path);

// Converts path and returns the backup's path. Throws EDatabaseError with a
// message for the user when it cannot; then the Jet file is as it was (an
// extra backup copy may be left beside it).
std::string convertToSqlite(const std::string& path, const std::string& table,
                            const std::vector<std::string>& requiredFields);

}  // namespace jet
