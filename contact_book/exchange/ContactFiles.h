#pragma once
// What kind of contact file a name is, by its ending (.vcf, .vcard, .csv),
// and reading one whole file through the right reader. Messages name the file.
#include <optional>
#include <string>

#include "ContactRecord.h"

enum class ContactFileKind { VCard, Csv };

std::optional<ContactFileKind> contactFileKind(const std::string& path);

// Throws EDatabaseError "FILE: ..." when the file cannot be read, is of no
// known kind, or is damaged ("FILE, line N: ...").
ReadSummary readContactFile(const std::string& path, const ContactSink& sink);
// The same on text already read; `path` only names the kind and the file.
ReadSummary readContactText(const std::string& path, std::string_view text, const ContactSink& sink);
