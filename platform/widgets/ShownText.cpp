#include "ShownText.h"

#include <algorithm>

QString shownText(const QString& text) {
    if (text.size() <= kShownCharacters) return text;
    const qsizetype cut = text.at(kShownCharacters - 1).isHighSurrogate() ? kShownCharacters - 1 : kShownCharacters;
    return text.left(cut);
}

QString shownText(std::string_view text) {
    // No character takes more than four bytes, so this many hold every
    // character shown; only they are converted.
    const std::size_t bytes = std::min<std::size_t>(text.size(), 4 * static_cast<std::size_t>(kShownCharacters));
    return shownText(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)));
}
