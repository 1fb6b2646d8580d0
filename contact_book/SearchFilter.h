#pragma once
// Turns the search box text into the table's filter text: any of the four
// text fields contains the typed text. Quotes are doubled; the wildcards
// % and * are passed on as the user typed them.
#include <QString>

QString searchFilterText(const QString& text);
