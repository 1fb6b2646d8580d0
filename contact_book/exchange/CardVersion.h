#pragma once
// A card put into the form of the vCard version it is written as, as
// RFC 6350 (appendix A) pairs 3.0 and 4.0: blobs as ENCODING=b or as data:
// URIs, TYPE=pref or PREF=1, a tel: URI or the number as text.
#include "Card.h"

enum class VCardVersion { V3_0, V4_0 };

namespace exchange {

void convertCard(Card& card, VCardVersion version);

}  // namespace exchange
