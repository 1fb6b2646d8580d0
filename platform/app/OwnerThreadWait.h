#pragma once
// Waits of the data layer on the GUI thread (e.g. for a big table's rows
// before a write) that keep the program answering: a local event loop runs
// until what is awaited has come, without user input at first; past a moment
// a modal progress box with Cancel appears.
#include <functional>
#include <string>

//
// Installs the data layer's owner-thread hooks: work posted from other
// threads runs in the event loop (and wakes the waits), and the wait below.
void installOwnerThreadHooks();
// The wait itself. False: cancelled.
bool waitWithEventsRunning(const std::string& what, const std::function<bool()>& ready);
