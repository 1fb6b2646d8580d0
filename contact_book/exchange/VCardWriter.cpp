/*
 * Appends one contact as a complete vCard to the caller's string. Each property is built in a
 * reused line, where appendEscaped treats the contact's text and the structural ';' are added raw,
 * and appendFolded then cuts the finished line to width. Escaping has to come before folding,
 * because it lengthens the text.
 */
#include "VCardWriter.h"

#include <string_view>

namespace {

// Text with \ , ; and line breaks escaped; CR LF and a lone CR become \n.
void appendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
        case ',':
        case ';':
            out += '\\';
            out += c;
            break;
        case '\r':
            // Skips the CR of a pair so that CR LF yields one "\\n" and not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            [[fallthrough]];
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
}

// Folds one content line at 75 bytes, never inside a UTF-8 sequence.
void appendFolded(std::string& out, std::string_view line) {
    constexpr std::size_t kWidth = 75;
    std::size_t room = kWidth;
    while (line.size() > room) {
        // Steps back while the first byte after the cut is a UTF-8 continuation byte, so a letter
        // moves whole to the next line.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        if (cut == 0)  // not UTF-8 after all: cut where the width says
            cut = room;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        // The leading space counts towards the width: 160 plain letters are cut into 75, 74 and
        // 11.
        room = kWidth - 1;
    }
    out.append(line);
    out += "\r\n";
}

std::string fullName(const ContactRecord& contact) {
    // With one name missing no stray space is written.
    if (contact.firstname.empty() || contact.lastname.empty()) return contact.firstname + contact.lastname;
    return contact.firstname + ' ' + contact.lastname;
}

}  // namespace

void appendVCard(std::string& out, const ContactRecord& contact, VCardVersion version) {
    out += "BEGIN:VCARD\r\n";
    out += version == VCardVersion::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
    std::string line = "N:";
    appendEscaped(line, contact.lastname);
    line += ';';
    appendEscaped(line, contact.firstname);
    // N has five components; the last three stay empty.
    line += ";;;";
    appendFolded(out, line);
    line = "FN:";
    appendEscaped(line, fullName(contact));
    appendFolded(out, line);
    if (!contact.address.empty()) {
        // The whole address goes into the third of seven components, the street, so
        // appendEnvelopeLine gets it back as a single part.
        line = "ADR:;;";
        appendEscaped(line, contact.address);
        line += ";;;;";
        appendFolded(out, line);
    }
    if (!contact.phone.empty()) {
        line = "TEL:";
        appendEscaped(line, contact.phone);
        appendFolded(out, line);
    }
    out += "END:VCARD\r\n";
}
