#pragma once
// Reads vCard 2.1, 3.0 and 4.0 files of UTF-8 text: many cards a file,
// folded lines, escapes, values in quoted-printable or base64 (in their
// CHARSET, else UTF-8, else `encoding`, else Windows-1252), with or without
// a byte-order mark, CRLF or LF. Of each card it keeps the name (N, else the
// organisation whole for a company's card, else FN split at its last space),
// the preferred or first ADR as one envelope line and every TEL, the
// preferred first; its UID, and the card's text from BEGIN to END. Cards
// that give none of the four fields are skipped and counted. An AGENT's
// embedded card belongs to its card.
//
// Anything that is not a card, or a card cut short, throws EDatabaseError
// "line N: ..." before or after the sink saw the cards above it: callers
// that store must do so in one transaction.
#include <string>
#include <string_view>

#include "ContactRecord.h"

ReadSummary readVCard(std::string_view text, const ContactSink& sink, const std::string& encoding = {});
