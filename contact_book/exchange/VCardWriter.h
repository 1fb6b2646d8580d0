#pragma once
// Writes contacts as vCard 4.0, or 3.0 for address books that read no newer:
// N and FN always, ADR when it holds text, each number of the phone field
// (", " between them) as a TEL of its own; with a stamp, UID and REV. Lines
// folded at 75 bytes, ended with CRLF. Bytes that are not UTF-8 and control
// characters are written as U+FFFD, so that every reader takes the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "Card.h"
#include "CardVersion.h"
#include "ContactRecord.h"
#include "TextOut.h"

// A card's identity: the same UID in every export, and when it last changed
// (ms since 1970 UTC, written as 20270103T165500Z).
struct CardStamp {
    std::string_view uid;
    std::int64_t revMs = 0;
};

void writeVCard(exchange::TextOut& out, const ContactView& contact, VCardVersion version = VCardVersion::V4_0);
void writeVCard(exchange::TextOut& out, const ContactView& contact, VCardVersion version, const CardStamp& stamp);
void appendVCard(std::string& out, const ContactView& contact, VCardVersion version = VCardVersion::V4_0);

// A stored card as the version asks (see convertCard), with the stamp's UID
// and REV in place of any it had; every other property as it is. A card
// without FN gets one, as both versions require.
void writeCard(exchange::TextOut& out, exchange::Card card, VCardVersion version, const CardStamp& stamp);

// The card to store for a row whose fields were just stored: the stored card
// (empty: none yet) following the fields, with this UID and REV, in its own
// version (4.0 stays 4.0; 3.0 and 2.1 become 3.0); without one, a 4.0 card
// of the fields. Throws EDatabaseError "line N: ..." when the stored card
// cannot be read.
std::string followedCard(std::string_view stored, const ContactView& fields, const CardStamp& stamp);

// 20270103T165500Z.
std::string revText(std::int64_t msSince1970);

// The pieces of a card as writeCard writes them.
namespace exchange {
class FoldedLine;
// BEGIN and VERSION.
void writeHead(TextOut& out, VCardVersion version);
// UID and REV.
void writeStamp(FoldedLine& line, const CardStamp& stamp);
void writeProperty(FoldedLine& line, const CardProperty& property);
// A value as a card holds it, as putRaw writes it.
void putText(FoldedLine& line, std::string_view text);
}  // namespace exchange
