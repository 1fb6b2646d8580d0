#pragma once
// What kind of contact file a name is, by its ending (.vcf, .vcard, .csv),
// and reading one whole file through the right reader. Messages name the file.
#include <optional>
#include <string>

#include "ContactRecord.h"

enum class ContactFileKind { VCard, Csv };

std::optional<ContactFileKind> contactFileKind(const std::string& path);

struct ReadOptions {
    // The files' encoding as iconv names it; empty: UTF-8 where the text is
    // UTF-8, else Windows-1252, and UTF-16 after its byte-order mark.
    std::string encoding;
};

// The options of this run: what the command line was given (--encoding);
// none in the window.
const ReadOptions& importOptions();
void setImportOptions(ReadOptions options);

// Throws EDatabaseError "FILE: ..." when the file cannot be read, is of no
// known kind, or is damaged ("FILE, line N: ..."). Read with this run's
// options unless told others.
ReadSummary readContactFile(const std::string& path, const ContactSink& sink,
                            const ReadOptions& options = importOptions());
// The same on text already read; `path` only names the kind and the file.
ReadSummary readContactText(const std::string& path, std::string_view text, const ContactSink& sink,
                            const ReadOptions& options = {});
