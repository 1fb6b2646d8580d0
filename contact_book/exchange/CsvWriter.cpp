#include "CsvWriter.h"

#include <string_view>

#include "TextLines.h"

using namespace exchange;

namespace {

void writeField(TextOut& out, std::string_view text) {
    const bool quote = text.find_first_of(",;\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (quote) out.append("\"");
    // A spreadsheet opening the file shows the text, and runs nothing.
    if (needsFormulaGuard(text)) out.append("'");
    const auto run = [&](std::string_view piece) {
        if (!quote) return out.append(piece);
        for (auto q = piece.find('"'); q != std::string_view::npos; q = piece.find('"')) {
            out.append(piece.substr(0, q + 1));
            out.append("\"");
            piece.remove_prefix(q + 1);
        }
        out.append(piece);
    };
    forEachCleanRun(text, run, [&] {
        out.append(kReplacement);
        out.noteReplaced();
    });
    if (quote) out.append("\"");
}

}  // namespace

void writeCsvHeader(TextOut& out) { out.append("firstname,lastname,address,phone\r\n"); }

void writeCsvRow(TextOut& out, const ContactView& contact) {
    writeField(out, contact.firstname);
    out.append(",");
    writeField(out, contact.lastname);
    out.append(",");
    writeField(out, contact.address);
    out.append(",");
    writeField(out, contact.phone);
    out.append("\r\n");
}

void appendCsvHeader(std::string& out) {
    TextOut text(out);
    writeCsvHeader(text);
    text.flush();
}

void appendCsvRow(std::string& out, const ContactView& contact) {
    TextOut text(out);
    writeCsvRow(text, contact);
    text.flush();
}
