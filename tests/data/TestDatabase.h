#pragma once
// Real SQLite files in a private temporary folder, made with the C API.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ContactTable.h"
#include "RawDb.h"
#include "TADOTable.h"

using Cell = std::optional<std::string>;
using Contact = std::array<Cell, 4>;  // firstname, lastname, address, phone

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Table1 with the contact columns, filled with rows (IDs from 1).
void createContacts(const std::filesystem::path& file, const std::vector<Contact>& rows);

std::string connectionStringFor(const std::filesystem::path& file, const std::string& extra = "");

// Table1 opened on a file whatever its fields, with a short wait for locks.
struct OpenTable : ContactTable {
    explicit OpenTable(const std::filesystem::path& file, const std::string& extra = "")
        : ContactTable(connectionStringFor(file, extra), {.busyTimeoutMs = 100, .requireFields = false}) {}
};

std::vector<std::int64_t> visibleIds(const TADOTable& table);
std::string fileRowsOf(const std::filesystem::path& file);
