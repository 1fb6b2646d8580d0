#pragma once
// Reads vCard 2.1, 3.0 and 4.0 files: many cards a file, folded lines,
// escapes, 2.1's CHARSET and QUOTED-PRINTABLE, with or without a byte-order
// mark, CRLF or LF. Of each card it keeps the name (N, else FN split at its
// last space), the preferred or first ADR as one envelope line and every TEL,
// the preferred first. Cards with none of N, FN, ADR and TEL are skipped and
// counted; other properties are ignored.
//
// Anything that is not a card, or a card cut short, throws EDatabaseError
// "line N: ..." before or after the sink saw the cards above it: callers
// that store must do so in one transaction.
#include <string_view>

#include "ContactRecord.h"

ReadSummary readVCard(std::string_view text, const ContactSink& sink);
