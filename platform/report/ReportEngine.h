#pragma once
// Turns a template and the rows of a table into pages of draw items.
#include <QString>
#include <QVariant>
#include <functional>

#include "PreparedReport.h"
#include "ReportTemplate.h"

class TADOTable;

struct PrepareInput {
    const ReportTemplate* tmpl = nullptr;
    TADOTable* table = nullptr;  // rows of the master data band; may be null without one
    QString datasetName;         // the name [dataset."field"] expressions use
    std::function<void(const QString& name, QVariant& value)> getValue;
    // Called now and then with rows done and rows in all; false cancels.
    std::function<bool(int done, int total)> progress;
};

// Appends the pages of one run to `out`. Returns false when cancelled.
// Throws EDatabaseError for unknown fields or a missing dataset.
bool prepareReport(const PrepareInput& input, PreparedReport& out);

// Text shown for a value handed back by the value callback.
QString displayText(const QVariant& value);
