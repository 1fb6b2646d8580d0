#pragma once
// Writes contacts as CSV with our four columns (RFC 4180: CRLF, fields with
// separators, quotes or line breaks quoted, quotes doubled). Bytes that are
// not UTF-8 and control characters are written as U+FFFD. A text a
// spreadsheet would take for a formula gets an apostrophe in front.
#include <string>

#include "ContactRecord.h"
#include "TextOut.h"

void writeCsvHeader(exchange::TextOut& out);
void writeCsvRow(exchange::TextOut& out, const ContactView& contact);

void appendCsvHeader(std::string& out);
void appendCsvRow(std::string& out, const ContactView& contact);
