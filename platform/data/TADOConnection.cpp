/*
 * Owns the engine of one connection between Open() and Close(). The connection string is only
 * stored when set and parsed at Open(), so changing it while connected has no effect until the
 * connection is closed and opened again.
 */
#include "TADOConnection.h"

#include <algorithm>

#include "ConnectionString.h"
#include "DataError.h"
#include "EngineFactory.h"

TADOConnection::TADOConnection(std::string name) : name_(std::move(name)) {}

TADOConnection::~TADOConnection() { Close(); }

void TADOConnection::setConnectionString(const std::string& text) { connectionString_ = text; }

void TADOConnection::setBusyTimeoutMs(int ms) {
    busyTimeoutMs_ = std::max(0, ms);
    // An open engine gets the new limit at once; otherwise Open() passes it on.
    if (engine_) engine_->setBusyTimeoutMs(busyTimeoutMs_);
}

const std::string& TADOConnection::FilePath() const {
    static const std::string none;
    return engine_ ? engine_->location() : none;
}

StorageEngine& TADOConnection::Engine() const {
    if (!engine_) throw componentError(name_, "Cannot perform this operation on a closed connection");
    return *engine_;
}

void TADOConnection::Open() {
    if (engine_) return;
    failedUnasked_ = false;
    ::ConnectionString settings;
    try {
        settings = ::ConnectionString::parse(connectionString_);
    } catch (const EDatabaseError& e) {
        // Parsing doesn't know the component, so its name is added here; openEngine() is given the
        // name and its errors pass unchanged.
        throw componentError(name_, e.what());
    }
    try {
        waits_ = installedWaitService();
        engine_ = openEngine(settings, name_, busyTimeoutMs_, waits_);
    } catch (const EDatabaseError&) {
        // Set only for servers; a failed file open or an unreadable string leaves it false.
        failedUnasked_ = namesServer(settings);
        throw;
    }
}

bool TADOConnection::NamesServer() const {
    try {
        return namesServer(::ConnectionString::parse(connectionString_));
    } catch (const EDatabaseError&) {
        return false;
    }
}

bool TADOConnection::TakeReportedFailure() {
    const bool failed = failedUnasked_;
    failedUnasked_ = false;
    return failed;
}

void TADOConnection::Close() { engine_.reset(); }
