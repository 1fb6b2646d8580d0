/*
 * Builds CSV text by appending to the caller's string: the header once, then one row per contact
 * in the header's column order.
 */
#include "CsvWriter.h"

#include <string_view>

namespace {

void appendField(std::string& out, std::string_view text) {
    // Spaces at either end are quoted too, for programs that trim bare fields. Empty text stays
    // bare, and 5" pipe becomes "5"" pipe".
    const bool quote = text.find_first_of(",;\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

void appendCsvHeader(std::string& out) { out += "firstname,lastname,address,phone\r\n"; }

void appendCsvRow(std::string& out, const ContactRecord& contact) {
    appendField(out, contact.firstname);
    out += ',';
    appendField(out, contact.lastname);
    out += ',';
    appendField(out, contact.address);
    out += ',';
    appendField(out, contact.phone);
    out += "\r\n";
}
