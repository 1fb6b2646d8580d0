/*
 * Builds one LIKE condition per text field, joined with OR; an empty search gives an empty filter.
 */
#include "SearchFilter.h"

#include <QStringList>

QString searchFilterText(const QString& text) {
    QString escaped = text;
    // O'Neil becomes O''Neil, giving (firstname LIKE '%O''Neil%'); a single quote would end the
    // literal early.
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    if (escaped.isEmpty()) return {};

    static const char* const fields[] = {"firstname", "lastname", "address", "phone"};
    QStringList conditions;
    for (const char* field : fields)
        conditions << QLatin1Char('(') + QLatin1String(field) + QLatin1String(" LIKE '%") + escaped +
                          QLatin1String("%')");
    return conditions.join(QLatin1String(" OR "));
}
