#pragma once
// Whether two texts are the same card in meaning: what an export of a card
// and the card it was written from share, whatever the version, folding,
// property order or case of names.
#include <string_view>

namespace exchange {

// UID, REV, VERSION and PRODID are left out: they say where and when a card
// was written, not what it holds. False when either is no card.
bool sameCardContent(std::string_view a, std::string_view b);

}  // namespace exchange
