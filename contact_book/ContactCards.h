#pragma once
// A contact's card kept beside its row: the four fields are what the user
// sees and edits; the card holds the rest, and follows the fields.
#include <cstdint>

class TADOTable;

// The card table beside the contact table.
inline constexpr const char* kCardTable = "Table1_cards";

// After the row with this ID was stored from the dialogs: its card takes
// the fields' values (only the properties they show) and a new REV. A row
// without a card gets one. Nothing where the table keeps no cards.
void cardFollowsRow(TADOTable& table, std::int64_t id);
