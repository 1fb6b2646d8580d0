#pragma once
// A connection to one database, configured by a connection string of
// `key=value` pairs separated by `;`. Its Provider (and for a file, the
// file's kind) picks the storage engine: see EngineFactory.cpp.
#include <memory>
#include <string>

#include "StorageGateway.h"
#include "WaitService.h"

class TADOConnection {
public:
    explicit TADOConnection(std::string name = "ADOConnection1");
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    const std::string& Name() const { return name_; }

    void setConnectionString(const std::string& text);
    const std::string& ConnectionString() const { return connectionString_; }
    void setLoginPrompt(bool on) { loginPrompt_ = on; }
    bool LoginPrompt() const { return loginPrompt_; }
    // How long a write waits for another process's lock before failing.
    void setBusyTimeoutMs(int ms);
    int BusyTimeoutMs() const { return busyTimeoutMs_; }

    // Resolves a relative Data Source against the current working directory.
    // Never creates the file. Throws EDatabaseError naming the absolute path.
    void Open();
    void Close();
    bool Connected() const { return engine_ != nullptr; }
    // Whether the connection string names a database server.
    bool NamesServer() const;
    // True once after an Open of a server connection failed: the caller
    // that asks has the failure already reported (one attempt, one message).
    bool TakeReportedFailure();

    // Absolute path of the open file, or what names the server (empty when closed).
    const std::string& FilePath() const;
    // True when the file was opened for reading only (Mode=Read, or the
    // file is write-protected).
    bool ReadOnly() const { return engine_ && engine_->readOnly(); }
    // The open engine; throws when not connected.
    StorageEngine& Engine() const;
    // How the engines and tables of this connection wait, post back and ask:
    // the service installed when it was opened.
    const std::shared_ptr<WaitService>& Waits() const { return waits_; }

private:
    std::string name_;
    std::string connectionString_;
    bool loginPrompt_ = false;
    int busyTimeoutMs_ = 5000;
    std::shared_ptr<WaitService> waits_ = installedWaitService();  // outlives the engine
    std::unique_ptr<StorageEngine> engine_;
    bool failedUnasked_ = false;
};
