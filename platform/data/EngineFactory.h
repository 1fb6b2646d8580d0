#pragma once
// Picks and opens the storage engine a connection string asks for. The
// engines are rows of a table in EngineFactory.cpp: add a row to add one.
#include <memory>
#include <string>

#include "ConnectionString.h"
#include "StorageGateway.h"

// What an engine gets to open its database.
struct EngineOpenRequest {
    const ConnectionString& settings;
    std::string component;  // error prefix, the connection component's name
    std::string path;       // absolute path of the Data Source file (file engines only)
    bool readOnly = false;  // Mode=Read
    int busyTimeoutMs = 0;
};

// Throws EDatabaseError prefixed with component: unknown provider, no Data
// Source, a missing file or folder (by absolute path), or the engine's own
// failure. Never creates a file.
std::unique_ptr<StorageEngine> openEngine(const ConnectionString& settings, const std::string& component,
                                          int busyTimeoutMs);

// Whether the connection string names a database server rather than a file
// (known before any attempt to reach it).
bool namesServer(const ConnectionString& settings);
