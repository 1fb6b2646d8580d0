#pragma once
// Writes contacts as vCard 4.0, or 3.0 for address books that read no newer:
// N and FN always, ADR and TEL when they hold text; lines folded at 75
// bytes, ended with CRLF. Bytes that are not UTF-8 and control characters
// are written as U+FFFD, so that every reader takes the file.
#include <string>

#include "ContactRecord.h"
#include "TextOut.h"

enum class VCardVersion { V3_0, V4_0 };

void writeVCard(exchange::TextOut& out, const ContactView& contact, VCardVersion version = VCardVersion::V4_0);
void appendVCard(std::string& out, const ContactView& contact, VCardVersion version = VCardVersion::V4_0);
