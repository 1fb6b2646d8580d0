#pragma once
// Picks and opens the storage engine a connection string asks for. Each
// engine describes itself with an EngineEntry in its own folder; the list in
// engines/EngineList.cpp names them in the order they are tried.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ConnectionString.h"
#include "ServerProbe.h"
#include "StorageGateway.h"
#include "WaitService.h"

// What an engine gets to open its database.
struct EngineOpenRequest {
    const ConnectionString& settings;
    std::string component;  // error prefix, the connection component's name
    std::string path;       // absolute path of the Data Source file (file engines only)
    bool readOnly = false;  // Mode=Read
    int busyTimeoutMs = 0;
    std::shared_ptr<WaitService> waits;  // the connection's: engines wait, post and ask through it
};

struct EngineEntry {
    // Providers it serves (lower case); "" serves a string without Provider.
    std::vector<std::string_view> providers;
    bool fileBased = false;
    // For file engines: whether it reads a file starting with these bytes
    // (up to 128). nullptr: any file (the last resort).
    bool (*readsFile)(std::string_view head) = nullptr;
    std::unique_ptr<StorageEngine> (*open)(const EngineOpenRequest& request) = nullptr;
    // For server engines: starts finding out whether the server takes a login.
    std::unique_ptr<ServerProbe> (*probe)(const ConnectionString& settings) = nullptr;
};

// The engines the program has; the first that serves a request opens it.
// Defined by the engine list, which links every engine.
const std::vector<EngineEntry>& engineList();

// Throws EDatabaseError prefixed with component: unknown provider, no Data
// Source, a missing file or folder (by absolute path), or the engine's own
// failure. Never creates a file.
std::unique_ptr<StorageEngine> openEngine(const ConnectionString& settings, const std::string& component,
                                          int busyTimeoutMs, std::shared_ptr<WaitService> waits);

// Starts finding out whether the server the connection string names takes
// a login. Throws EDatabaseError for a string no server engine serves or
// can use.
std::unique_ptr<ServerProbe> probeServer(const std::string& connectionString);

// Whether the connection string names a database server rather than a file
// (known before any attempt to reach it).
bool namesServer(const ConnectionString& settings);
