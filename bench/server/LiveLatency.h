#pragma once
// How soon a change committed by one client shows in another that listens:
// the watcher opens the table with an owner thread that takes posted work
// (as the program's window does) and runs it as fast as it comes.
#include <string>

namespace bench {

// The 95th percentile in ms over `changes` edits made by a second client,
// each timed from its commit until the watcher shows it.
double liveLatencyP95Ms(const std::string& connectionString, int changes);

}  // namespace bench
