#pragma once
// Draws prepared pages with QPainter on any paint device; the exports built
// on that are in ReportExport.h.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

#include "PreparedReport.h"
#include "ReportExport.h"

class QPainter;

// Draws page `pageIndex` with its top-left corner at the painter's origin,
// `pxPerMm` painter units per millimetre. Items listed in `highlight` get a
// coloured background (found text in the preview).
void renderPage(QPainter& painter, const PreparedReport& report, int pageIndex, double pxPerMm,
                const std::vector<int>& highlight = {});

struct TextHit {
    int page;
    int item;
};
std::vector<TextHit> findText(const PreparedReport& report, const QString& needle, Qt::CaseSensitivity cs);
