#pragma once
// Long work (export, printing) on a thread of its own while the window
// thread only shows its progress. Until the work has taken a noticeable time
// the window thread handles all but user input (which waits in the queue, so
// nothing can change what the work reads); after that it shows the standard
// modal progress box with Cancel (application title as caption).
#include <QString>
#include <functional>

#include "ReportExport.h"

class QWidget;

// The work gets a PageProgress to call, in its own thread, after each step;
// it answers false once the user pressed Cancel. Returns what the work
// returned; an exception the work threw is thrown here, on the window thread.
// The work must not touch widgets nor share unguarded data with the window.
bool runBesideWindow(QWidget* owner, const QString& label, const std::function<bool(const PageProgress&)>& work);
