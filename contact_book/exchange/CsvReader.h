#pragma once
// Reads CSV files of contacts (RFC 4180 quoting, CR and LF inside quoted
// fields, ',' or ';' between fields, UTF-8 with or without a byte-order
// mark). The first row names the columns: ours (firstname, lastname,
// address, phone) or other address books' names (see CsvColumns). Columns we
// do not keep are ignored; rows that hold none of our four fields are
// skipped and counted. The apostrophe our writer puts before a text that
// looks like a formula is taken off.
//
// A damaged file throws EDatabaseError "line N: ..."; as with vCard, callers
// that store must do so in one transaction.
#include <string_view>

#include "ContactRecord.h"

ReadSummary readCsv(std::string_view text, const ContactSink& sink);
