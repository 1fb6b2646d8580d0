#pragma once
// A contact's card kept beside its row: the four fields are what the user
// sees and edits; the card holds the rest, and follows the fields.
#include <cstdint>
#include <string>
#include <string_view>

class TADOTable;

// The card table beside the contact table.
inline constexpr const char* kCardTable = "Table1_cards";

// A new card's UID: "urn:uuid:" and a random UUID.
std::string newCardUid();
// The UID of a row that has no stored card yet: the same for the same row
// of the same database (`location`, as the connection names it).
std::string derivedCardUid(std::string_view location, std::int64_t id);
// Whether a UID may be one derivedCardUid made.
bool mayBeDerivedUid(std::string_view uid);
// Now, as stored cards note when they were written.
std::int64_t cardClockMs();

// After the row with this ID was stored from the dialogs: its stored card
// takes the fields' values (only the properties they show) and a new REV.
// A row without a stored card has the one its fields make; nothing is
// stored for it, nor where the table keeps no cards.
void cardFollowsRow(TADOTable& table, std::int64_t id);
