#pragma once
// Real files, real processes: temp folders, raw SQLite access for setting up
// and checking files behind the data layer's back, and child processes.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RawDb.h"

namespace robust {

namespace fs = std::filesystem;

// The program's own connection string; the file resolves against the
// working directory, so callers chdir into the folder first.
inline constexpr const char* kProgramConnection =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Database1.mdb;Persist Security Info=False";
inline constexpr const char* kFileName = "Database1.mdb";
// A write refused because another process changed or deleted the row.
inline constexpr const char* kChangedMessage = "by another program since it was read";
inline constexpr const char* kLockedMessage = "locked by another program";

using Texts = std::array<std::string, 4>;  // firstname, lastname, address, phone

class TempDir {
public:
    explicit TempDir(const std::string& stem = "robust");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path file() const { return path_ / kFileName; }

private:
    fs::path path_;
};

// Runs in a folder for the scope, then goes back.
class InFolder {
public:
    explicit InFolder(const fs::path& folder);
    ~InFolder();

private:
    fs::path previous_;
};

// Table1 as the program expects it, with `rows` rows of distinct texts.
void createContacts(const fs::path& file, int rows);
Texts seedTexts(int row);

// "ok" for a sound file, SQLite's report otherwise.
std::string integrityCheck(const fs::path& file);

// Every row of Table1 by ID, read with the C API (NULL reads as "").
std::map<std::int64_t, Texts> fileRows(const fs::path& file);

// Child processes started with posix_spawn: no shell in between.
pid_t spawn(const std::vector<std::string>& argv);
// Exit status as waitpid reports it.
int waitFor(pid_t pid);

std::vector<std::string> readLines(const fs::path& file);
std::vector<std::string> splitTabs(const std::string& line);

}  // namespace robust
