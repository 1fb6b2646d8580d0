#pragma once
// Real SQLite files in a private temporary folder, made with the C API.
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TADOConnection.h"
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

// Owns a sqlite3 handle; throws std::runtime_error on failure.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    void exec(const std::string& sql);
    // Runs sql with text/NULL parameters bound in order.
    void run(const std::string& sql, const std::vector<Cell>& params);
    // Every row of the query, cells joined by '|', NULL as "<null>".
    std::vector<std::string> rows(const std::string& sql);
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Table1 with the contact columns, filled with rows (IDs from 1).
void createContacts(const std::filesystem::path& file, const std::vector<Contact>& rows);

std::string connectionStringFor(const std::filesystem::path& file, const std::string& extra = "");

// Connection and table opened on a file.
struct OpenTable {
    explicit OpenTable(const std::filesystem::path& file, const std::string& extra = "");
    TADOConnection connection;
    TADOTable table;
};

std::vector<std::int64_t> visibleIds(const TADOTable& table);
std::string fileRowsOf(const std::filesystem::path& file);
