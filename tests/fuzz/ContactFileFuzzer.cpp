// Any bytes read as a vCard or CSV file (the first byte chooses: even vCard,
// odd CSV) either give contacts or raise the data layer's one error type.
// Whatever was read must come back unchanged through our own writers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CsvReader.h"
#include "CsvWriter.h"
#include "DataError.h"
#include "VCardReader.h"
#include "TextOut.h"
#include "VCardWriter.h"

namespace {

std::vector<ContactRecord> readAll(bool csv, std::string_view text) {
    std::vector<ContactRecord> out;
    const ContactSink sink = [&](ContactRecord&& c) { out.push_back(std::move(c)); };
    if (csv)
        readCsv(text, sink);
    else
        readVCard(text, sink);
    return out;
}

// vCard has one line break: CR LF and a lone CR come back as LF.
std::string oneBreak(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return out;
}

// What the writers put out: text no reader takes becomes U+FFFD.
std::string cleaned(std::string_view text) {
    std::string out;
    exchange::forEachCleanRun(
        text, [&](std::string_view run) { out += run; }, [&] { out += exchange::kReplacement; });
    return out;
}

ContactRecord asWritten(const ContactRecord& c, bool vcard) {
    const auto field = [&](const std::string& text) { return vcard ? oneBreak(cleaned(text)) : cleaned(text); };
    return {field(c.firstname), field(c.lastname), field(c.address), field(c.phone)};
}

void checkRoundTrips(const std::vector<ContactRecord>& contacts) {
    std::string csv, vcard;
    appendCsvHeader(csv);
    for (const ContactRecord& c : contacts) {
        appendCsvRow(csv, c);
        appendVCard(vcard, c, c.phone.size() % 2 ? VCardVersion::V3_0 : VCardVersion::V4_0);
    }
    for (const bool isVCard : {false, true}) {
        const std::vector<ContactRecord> back = readAll(!isVCard, isVCard ? vcard : csv);
        if (back.size() != contacts.size()) std::abort();
        for (std::size_t i = 0; i < back.size(); ++i)
            if (!(back[i] == asWritten(contacts[i], isVCard))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool csv = data[0] % 2;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<ContactRecord> contacts;
    try {
        contacts = readAll(csv, text);
    } catch (const EDatabaseError&) {
        return 0;  // a refused file: the expected outcome for most inputs
    }
    checkRoundTrips(contacts);
    return 0;
}
