#pragma once
// A report template as loaded from its data file.
#include <QString>
#include <vector>

struct ReportTemplate {
    QString name;
};
