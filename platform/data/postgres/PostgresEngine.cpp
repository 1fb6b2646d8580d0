#include "PostgresEngine.h"

#include <algorithm>

#include "DataError.h"
#include "EngineFactory.h"
#include "PgLibrary.h"
#include "PgServerProbe.h"
#include "PgSession.h"
#include "PostgresGateway.h"

namespace {
// A server that takes longer than this for one statement counts as hung.
constexpr int kShortestWaitMs = 1000;
}  // namespace

PostgresEngine::PostgresEngine(std::shared_ptr<PgSession> session) : session_(std::move(session)) {}

const std::string& PostgresEngine::location() const { return session_->location(); }

void PostgresEngine::setBusyTimeoutMs(int ms) { session_->setTimeoutMs(std::max(ms, kShortestWaitMs)); }

std::unique_ptr<StorageGateway> PostgresEngine::openTable(const TableRequest& request) {
    return std::make_unique<PostgresGateway>(session_, request);
}

std::unique_ptr<StorageEngine> openPostgresEngine(const EngineOpenRequest& request) {
    PgConnectionInfo info;
    try {
        info = PgConnectionInfo::from(request.settings);
        // The result is not used: an error from pq() surfaces here, inside the try, and so gets
        // the component's name in front.
        pq();
    } catch (const EDatabaseError& e) {
        throw componentError(request.component, e.what());
    }
    auto session = std::make_shared<PgSession>(std::move(info), request.component, request.waits);
    // The connection already stands by now, so this limit governs statements; a request for 200 ms
    // becomes 1000.
    session->setTimeoutMs(std::max(request.busyTimeoutMs, kShortestWaitMs));
    return std::make_unique<PostgresEngine>(std::move(session));
}

std::unique_ptr<ServerProbe> probePostgresServer(const ConnectionString& settings) {
    return std::make_unique<PgServerProbe>(settings);
}

EngineEntry postgresEngine() {
    return {{"postgresql", "postgres"}, false, nullptr, &openPostgresEngine, &probePostgresServer};
}
