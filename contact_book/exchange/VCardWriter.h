#pragma once
// Writes contacts as vCard 4.0, or 3.0 for address books that read no newer:
// N and FN always, ADR and TEL when they hold text; lines folded at 75
// bytes, ended with CRLF.
#include <string>

#include "ContactRecord.h"

enum class VCardVersion { V3_0, V4_0 };

void appendVCard(std::string& out, const ContactRecord& contact, VCardVersion version = VCardVersion::V4_0);
