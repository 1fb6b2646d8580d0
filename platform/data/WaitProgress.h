#pragma once
// Long waits: on a database server, or for another program's lock on a
// database file. While the data layer waits it reports now and then how
// long it has waited; the application layer may show progress with a
// Cancel button (and keep its windows painted), and answers false once the
// user cancelled. A final report with done = true ends the wait. Without a
// hook the wait runs to its time limit.
#include <functional>
#include <string>

// what: for the server, what the program waits to do ("store the change");
// for a lock, the file's path.
using WaitProgress = std::function<bool(const std::string& what, int waitedMs, bool done)>;

void setWaitProgress(WaitProgress hook);
// True: go on waiting.
bool reportWait(const std::string& what, int waitedMs, bool done = false);

void setLockWaitProgress(WaitProgress hook);
bool reportLockWait(const std::string& path, int waitedMs, bool done = false);

// Before a wait is worth a box (its first moments), the application layer
// may still keep its windows painted without taking the user's input; the
// data layer calls this every few tens of milliseconds of such a wait, on the
// thread that owns the tables only.
void setQuietWait(std::function<void()> hook);
void keepPainted();
