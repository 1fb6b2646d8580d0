#pragma once
// Prepared pages written to files: PDF, PNG pages and CSV of the data rows.
// Every export is all or nothing: it writes beside the target and puts the
// result in place only when it finished, so a cancelled or failed export
// leaves no partial file and keeps a file of that name as it was.
// Each runs in its caller's thread until the file is closed and in place;
// the preview runs them beside the window (WaitService::runBeside). Progress is
// told in that thread.
#include <QString>
#include <QStringList>
#include <functional>

#include "PreparedReport.h"

// Told after each page how many of total are done; false cancels.
using PageProgress = std::function<bool(int done, int total)>;

// Pages [from, to] (0-based, inclusive; to < 0 means the last page).
// Each throws EDatabaseError naming the file when it cannot be written, and
// returns false when progress cancelled it.
bool exportPdf(const PreparedReport& report, const QString& path, int from = 0, int to = -1,
               const PageProgress& progress = {});
// One PNG per page: `path` itself for a single page, otherwise
// "<base>_<n>.png" beside it. `written` receives the files put in place.
bool exportPng(const PreparedReport& report, const QString& path, int dpi = 150, const PageProgress& progress = {},
               QStringList* written = nullptr);
// The data rows of the listing, one CSV line per row, fields in print order.
bool exportCsv(const PreparedReport& report, const QString& path, const PageProgress& progress = {});
