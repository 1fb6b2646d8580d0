#pragma once
// Writes contacts as CSV with our four columns (RFC 4180: CRLF, fields with
// separators, quotes or line breaks quoted, quotes doubled).
#include <string>

#include "ContactRecord.h"

void appendCsvHeader(std::string& out);
void appendCsvRow(std::string& out, const ContactRecord& contact);
