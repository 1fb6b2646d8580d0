#pragma once
// A Jet 3/4 database file, read through libmdb and never written. The first
// write asks the user whether to convert the file to the program's own
// format (the original kept as a backup beside it); after a yes the tables
// carry on over the converted SQLite file.
#include <memory>
#include <string>

#include "ConnectionString.h"
#include "StorageGateway.h"
#include "WaitService.h"

struct EngineOpenRequest;

// Whether the first bytes of a file say Jet or ACE database.
bool readsJetFile(std::string_view head);

// Opens request.path as a Jet file; throws for a damaged one.
std::unique_ptr<StorageEngine> openJetEngine(const EngineOpenRequest& request);

// The Jet and ACE desktop providers, for files that start as Jet files.
struct EngineEntry;
EngineEntry jetEngine();

// What the tables of one Jet file share: the SQLite engine over the
// converted file, once converted.
struct JetFileState {
    ConnectionString settings;
    std::string path;
    std::string component;
    bool readOnly = false;  // Mode=Read: never converted
    int busyTimeoutMs = 0;
    std::shared_ptr<WaitService> waits;
    std::unique_ptr<StorageEngine> converted;
};

class JetEngine : public StorageEngine {
public:
    explicit JetEngine(std::shared_ptr<JetFileState> state) : state_(std::move(state)) {}

    const std::string& location() const override { return state_->path; }
    bool readOnly() const override { return state_->readOnly; }
    bool convertsBeforeWriting() const override { return !state_->converted; }
    void setBusyTimeoutMs(int ms) override;
    std::unique_ptr<StorageGateway> openTable(const TableRequest& request) override;

private:
    std::shared_ptr<JetFileState> state_;
};
