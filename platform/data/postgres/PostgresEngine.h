#pragma once
// A PostgreSQL server reached through libpq (Provider=PostgreSQL). Tables
// opened from it share its one connection.
#include <memory>
#include <string>

#include "StorageGateway.h"

struct EngineOpenRequest;
class PgSession;

class PostgresEngine : public StorageEngine {
public:
    explicit PostgresEngine(std::shared_ptr<PgSession> session);

    const std::string& location() const override;
    bool readOnly() const override { return false; }
    // Also the longest wait for the server's answer to any statement.
    void setBusyTimeoutMs(int ms) override;
    std::unique_ptr<StorageGateway> openTable(const TableRequest& request) override;

private:
    std::shared_ptr<PgSession> session_;
};

// Connects as the connection string says; throws (prefixed with the
// request's component) for a password in it, an unreachable server or a
// refused login.
std::unique_ptr<StorageEngine> openPostgresEngine(const EngineOpenRequest& request);

// The PostgreSQL providers.
struct EngineEntry;
EngineEntry postgresEngine();
