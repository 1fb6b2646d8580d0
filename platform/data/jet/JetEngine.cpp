/*
 * Recognises Jet files and opens them as a storage engine. Every gateway made by openTable while
 * the file is unconverted shares the engine's JetFileState. As soon as one of them fills in
 * converted there, later tables and timeout changes go to that SQLite engine.
 */
#include "JetEngine.h"

#include "DataError.h"
#include "EngineFactory.h"
#include "JetCheck.h"
#include "JetConversion.h"
#include "JetGateway.h"

bool readsJetFile(std::string_view head) {
    return jet::hasJetHeader(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
}

std::unique_ptr<StorageEngine> openJetEngine(const EngineOpenRequest& request) {
    auto state = std::make_shared<JetFileState>();
    state->settings = request.settings;
    state->path = request.path;
    state->component = request.component;
    state->readOnly = request.readOnly;
    state->busyTimeoutMs = request.busyTimeoutMs;
    state->waits = request.waits;
    if (!request.readOnly) jet::removeLeftovers(request.path);
    try {
        // Built only for the checks its constructor makes; damage is passed on as an error of the
        // requesting component.
        jet::FileCheck check(request.path);  // the header and the list of tables
    } catch (const EDatabaseError& e) {
        throw componentError(request.component, e.what());
    }
    return std::make_unique<JetEngine>(std::move(state));
}

void JetEngine::setBusyTimeoutMs(int ms) {
    state_->busyTimeoutMs = ms;
    if (state_->converted) state_->converted->setBusyTimeoutMs(ms);
}

std::unique_ptr<StorageGateway> JetEngine::openTable(const TableRequest& request) {
    if (state_->converted) return state_->converted->openTable(request);
    return std::make_unique<JetGateway>(state_, request);
}

EngineEntry jetEngine() {
    return {{"", "microsoft.jet.oledb.4.0", "microsoft.ace.oledb.12.0"}, true, &readsJetFile, &openJetEngine};
}
