#pragma once
// What a view shows of a field: its first kShownCharacters characters. A
// cell or a label fits far fewer, and laying out megabytes of text freezes
// the window each time it is painted.
#include <QString>
#include <string_view>

constexpr qsizetype kShownCharacters = 2000;

// The stored bytes read as UTF-8 (an invalid byte shows as U+FFFD, a NUL as
// U+0000), cut after kShownCharacters UTF-16 units, never inside a pair.
QString shownText(std::string_view text);
QString shownText(const QString& text);
