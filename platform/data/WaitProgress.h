#pragma once
// Long waits on a database server. While the data layer waits for an answer
// it reports now and then how long it has waited; the application layer may
// show progress with a Cancel button (and keep its windows painted), and
// answers false once the user cancelled. A final report with done = true
// ends the wait. Without a hook the wait runs to its time limit.
#include <functional>
#include <string>

using WaitProgress = std::function<bool(const std::string& what, int waitedMs, bool done)>;

void setWaitProgress(WaitProgress hook);
// True: go on waiting.
bool reportWait(const std::string& what, int waitedMs, bool done = false);
