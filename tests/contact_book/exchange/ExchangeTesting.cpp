#include "ExchangeTesting.h"

#include "ContactFiles.h"
#include "CsvWriter.h"

ReadBack readText(const std::string& fileName, std::string_view text, const ReadOptions& options) {
    ReadBack back;
    back.summary = readContactText(
        fileName, text, [&](ContactRecord&& c) { back.contacts.push_back(std::move(c)); }, options);
    return back;
}

std::string fixturePath(const std::string& name) { return std::string(EXCHANGE_FILES) + "/" + name; }

ReadBack readFixture(const std::string& name) {
    ReadBack back;
    back.summary =
        readContactFile(fixturePath(name), [&](ContactRecord&& c) { back.contacts.push_back(std::move(c)); });
    return back;
}

std::string vCardText(const std::vector<ContactRecord>& contacts, VCardVersion version) {
    std::string out;
    for (const ContactRecord& c : contacts) appendVCard(out, c, version);
    return out;
}

std::string csvText(const std::vector<ContactRecord>& contacts) {
    std::string out;
    appendCsvHeader(out);
    for (const ContactRecord& c : contacts) appendCsvRow(out, c);
    return out;
}

// GoogleTest finds this overload by the argument's type and uses it to show contacts in failure
// messages.
void PrintTo(const ContactRecord& c, std::ostream* out) {
    *out << "{\"" << c.firstname << "\", \"" << c.lastname << "\", \"" << c.address << "\", \"" << c.phone << "\"}";
}
