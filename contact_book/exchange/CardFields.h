#pragma once
// The four fields a card shows, and a card following fields the user changed.
#include "Card.h"
#include "ContactRecord.h"

namespace exchange {

// What the vCard reader makes of the card: the name from N, else FN cut at
// its last space; a card with no person's name but an ORG (or KIND:org, or
// X-ABShowAs:COMPANY) has its organisation, whole, as the last name; the
// preferred or first ADR as one envelope line; every TEL joined by ", ", the
// preferred first. uid and card stay empty.
ContactRecord fieldsOf(const Card& card);
// Whether fieldsOf reads properties of this name: the fields of a card are
// the fields of its properties of these names, in their order.
bool showsInFields(std::string_view name);

// Changes only the properties the fields show, and only where a field
// differs from what the card shows: N and FN (an organisation's ORG), the
// preferred ADR (all of them when the address was emptied), the TELs (the
// numbers that stay keep their parameters and groups). Afterwards
// fieldsOf(card) gives the fields.
void applyFields(Card& card, const ContactView& fields);

}  // namespace exchange
