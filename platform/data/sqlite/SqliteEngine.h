#pragma once
// The SQLite database file: the default engine, read-write.
#include <memory>
#include <string>

#include "StorageGateway.h"

struct EngineOpenRequest;
class SqliteFile;

class SqliteEngine : public StorageEngine {
public:
    // Takes over an open file.
    SqliteEngine(std::shared_ptr<SqliteFile> file, std::string component, int busyTimeoutMs);
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    const std::string& location() const override;
    bool readOnly() const override;
    void setBusyTimeoutMs(int ms) override;
    std::unique_ptr<StorageGateway> openTable(const TableRequest& request) override;

private:
    // Shared with the gateways: a table stays usable after its connection closes.
    std::shared_ptr<SqliteFile> file_;
    std::string component_;
    int busyTimeoutMs_;
};

// Opens request.path (never creating it); throws for a file that is not a
// database, is damaged or cut short.
std::unique_ptr<StorageEngine> openSqliteEngine(const EngineOpenRequest& request);

// The desktop providers' last resort: any other file.
struct EngineEntry;
EngineEntry sqliteEngine();
