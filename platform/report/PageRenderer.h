#pragma once
// Draws prepared pages with QPainter on any paint device, and the exports
// built on that: PDF, PNG pages and CSV of the data rows.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

#include "PreparedReport.h"

class QPainter;

// Draws page `pageIndex` with its top-left corner at the painter's origin,
// `pxPerMm` painter units per millimetre. Items listed in `highlight` get a
// coloured background (found text in the preview).
void renderPage(QPainter& painter, const PreparedReport& report, int pageIndex, double pxPerMm,
                const std::vector<int>& highlight = {});

// Pages [from, to] (0-based, inclusive; to < 0 means the last page).
// Each throws EDatabaseError naming the file when it cannot be written.
void exportPdf(const PreparedReport& report, const QString& path, int from = 0, int to = -1);
// One PNG per page: `path` itself for a single page, otherwise
// "<base>_<n>.png" beside it. Returns the files written.
QStringList exportPng(const PreparedReport& report, const QString& path, int dpi = 150);
// The data rows of the listing, one CSV line per row, fields in print order.
void exportCsv(const PreparedReport& report, const QString& path);

struct TextHit {
    int page;
    int item;
};
std::vector<TextHit> findText(const PreparedReport& report, const QString& needle, Qt::CaseSensitivity cs);
