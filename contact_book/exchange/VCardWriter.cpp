#include "VCardWriter.h"

#include <algorithm>

#include "CardFields.h"
#include "FoldedLine.h"
#include "TextLines.h"

using namespace exchange;

namespace {

// Into a buffer: every card of an export has one.
void revInto(std::int64_t msSince1970, char (&text)[16]) {
    // Days to a civil date by integer arithmetic (no time zone, no locale):
    // cheap enough for every card of a million.
    std::int64_t seconds = msSince1970 / 1000 - (msSince1970 % 1000 < 0 ? 1 : 0);
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t ofDay = seconds - days * 86400;
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
    text[8] = 'T';
    text[15] = 'Z';
    const auto digits = [&](std::size_t at, std::int64_t value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = char('0' + value % 10);
    };
    digits(0, year, 4);
    digits(4, month, 2);
    digits(6, day, 2);
    digits(9, ofDay / 3600, 2);
    digits(11, ofDay / 60 % 60, 2);
    digits(13, ofDay % 60, 2);
}

// A parameter value in quotes where its text would end it early.
void putParameterValue(FoldedLine& line, std::string_view value) {
    const bool quote = value.find_first_of(":;,") != std::string_view::npos;
    if (quote) line.put("\"");
    for (std::size_t quoteMark; (quoteMark = value.find('"')) != std::string_view::npos;) {
        putText(line, value.substr(0, quoteMark));
        line.put("'");  // a parameter cannot hold a double quote
        value.remove_prefix(quoteMark + 1);
    }
    putText(line, value);
    if (quote) line.put("\"");
}

void writeFields(TextOut& out, const ContactView& contact, VCardVersion version, const CardStamp* stamp) {
    writeHead(out, version);
    FoldedLine line(out);
    line.put("N:");
    putEscaped(line, contact.lastname);
    line.put(";");
    putEscaped(line, contact.firstname);
    line.put(";;;");
    line.end();
    line.put("FN:");
    putEscaped(line, contact.firstname, false);
    if (!contact.firstname.empty() && !contact.lastname.empty()) line.put(" ");
    putEscaped(line, contact.lastname, false);
    line.end();
    if (!contact.address.empty()) {
        line.put("ADR:;;");
        putEscaped(line, contact.address);
        line.put(";;;;");
        line.end();
    }
    for (const std::string_view number : phoneNumbers(contact.phone)) {
        line.put("TEL:");
        putEscaped(line, number);
        line.end();
    }
    if (stamp) writeStamp(line, *stamp);
    out.append("END:VCARD\r\n");
}

}  // namespace

namespace exchange {

void writeHead(TextOut& out, VCardVersion version) {
    out.append("BEGIN:VCARD\r\n");
    out.append(version == VCardVersion::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
}

void writeStamp(FoldedLine& line, const CardStamp& stamp) {
    line.put("UID:");
    // A UID is mostly a urn:uuid:, which needs no escape and no look at its letters.
    if (std::all_of(stamp.uid.begin(), stamp.uid.end(),
                    [](char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != ',' && c != ';'; }))
        line.put(stamp.uid);
    else
        putEscaped(line, stamp.uid);
    line.end();
    line.put("REV:");
    char rev[16];
    revInto(stamp.revMs, rev);
    line.put(std::string_view(rev, sizeof rev));
    line.end();
}

void writeProperty(FoldedLine& line, const CardProperty& p) {
    if (!p.group.empty()) {
        putText(line, p.group);
        line.put(".");
    }
    putText(line, p.name);
    for (const CardParameter& parameter : p.parameters) {
        line.put(";");
        putText(line, parameter.name);
        line.put("=");
        for (std::size_t i = 0; i < parameter.values.size(); ++i) {
            if (i) line.put(",");
            putParameterValue(line, parameter.values[i]);
        }
    }
    line.put(":");
    putText(line, p.value);
    line.end();
}

void putText(FoldedLine& line, std::string_view text) {
    // Most lines are printable ASCII, which needs no look at its letters.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        line.put(text);
    else
        putRaw(line, text);
}

}  // namespace exchange

void writeVCard(TextOut& out, const ContactView& contact, VCardVersion version) {
    writeFields(out, contact, version, nullptr);
}

void writeVCard(TextOut& out, const ContactView& contact, VCardVersion version, const CardStamp& stamp) {
    writeFields(out, contact, version, &stamp);
}

void appendVCard(std::string& out, const ContactView& contact, VCardVersion version) {
    TextOut text(out);
    writeVCard(text, contact, version);
    text.flush();
}

void writeCard(TextOut& out, Card card, VCardVersion version, const CardStamp& stamp) {
    convertCard(card, version);
    writeHead(out, version);
    FoldedLine line(out);
    if (!card.first("FN")) {
        const ContactRecord fields = fieldsOf(card);
        line.put("FN:");
        putEscaped(line, fields.firstname, false);
        if (!fields.firstname.empty() && !fields.lastname.empty()) line.put(" ");
        putEscaped(line, fields.lastname, false);
        line.end();
    }
    for (const CardProperty& p : card.properties)
        if (!p.is("UID") && !p.is("REV")) writeProperty(line, p);
    writeStamp(line, stamp);
    out.append("END:VCARD\r\n");
}

std::string followedCard(std::string_view stored, const ContactView& fields, const CardStamp& stamp) {
    std::string text;
    TextOut out(text);
    if (stored.empty()) {
        writeVCard(out, fields, VCardVersion::V4_0, stamp);
    } else {
        Card card = parseCard(stored);
        applyFields(card, fields);
        const VCardVersion version = card.version == "4.0" ? VCardVersion::V4_0 : VCardVersion::V3_0;
        writeCard(out, std::move(card), version, stamp);
    }
    out.flush();
    return text;
}

std::string revText(std::int64_t msSince1970) {
    char text[16];
    revInto(msSince1970, text);
    return std::string(text, sizeof text);
}
