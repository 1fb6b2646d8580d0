#pragma once
// A card put into the form of the vCard version it is written as, as
// RFC 6350 (appendix A) pairs 3.0 and 4.0: blobs as ENCODING=b or as data:
// URIs, TYPE=pref or PREF=1, a tel: URI or the number as text.
#include "Card.h"

enum class VCardVersion { V3_0, V4_0 };

namespace exchange {

void convertCard(Card& card, VCardVersion version);

// The same for one property of a card, where convertsAlone says it can be:
// 3.0 keeps one preferred property of several marked PREF=n, which takes
// the whole card.
void convertProperty(CardProperty& property, VCardVersion version);
bool convertsAlone(const CardProperty& property, VCardVersion version);
// Whether convertProperty may change a property of this name that has no
// parameters (a blob given as a URI, a number).
bool convertsBare(std::string_view name);

}  // namespace exchange
