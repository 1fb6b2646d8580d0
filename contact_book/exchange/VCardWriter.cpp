#include "VCardWriter.h"

#include <string_view>

using namespace exchange;

namespace {

// One content line, folded as it is written: at 75 bytes, never inside a
// letter or an escape.
class FoldedLine {
public:
    explicit FoldedLine(TextOut& out) : out_(out) {}

    // Clean text: whole UTF-8 letters.
    void put(std::string_view text) {
        while (text.size() > room_) {
            std::size_t cut = room_;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            out_.append(text.substr(0, cut));
            fold();
            text.remove_prefix(cut);
        }
        out_.append(text);
        room_ -= text.size();
    }
    void unit(std::string_view escape) {
        if (escape.size() > room_) fold();
        out_.append(escape);
        room_ -= escape.size();
    }
    void end() {
        out_.append("\r\n");
        room_ = kWidth;
    }
    TextOut& out() { return out_; }

private:
    static constexpr std::size_t kWidth = 75;
    void fold() {
        out_.append("\r\n ");
        room_ = kWidth - 1;
    }

    TextOut& out_;
    std::size_t room_ = kWidth;
};

// Text with \ , ; and line breaks escaped; CR LF and a lone CR become \n.
// What is replaced is counted once, not again where FN repeats the name.
void putEscaped(FoldedLine& line, std::string_view text, bool counted = true) {
    const auto run = [&](std::string_view piece) {
        for (;;) {
            const auto special = piece.find_first_of("\\,;\r\n");
            line.put(piece.substr(0, special));
            if (special == std::string_view::npos) return;
            const char c = piece[special];
            if (c == '\r' || c == '\n') {
                line.unit("\\n");
                if (c == '\r' && special + 1 < piece.size() && piece[special + 1] == '\n') piece.remove_prefix(1);
            } else {
                const char escape[] = {'\\', c};
                line.unit(std::string_view(escape, 2));
            }
            piece.remove_prefix(special + 1);
        }
    };
    forEachCleanRun(text, run, [&] {
        line.put(kReplacement);
        if (counted) line.out().noteReplaced();
    });
}

}  // namespace

void writeVCard(TextOut& out, const ContactView& contact, VCardVersion version) {
    out.append("BEGIN:VCARD\r\n");
    out.append(version == VCardVersion::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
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
    if (!contact.phone.empty()) {
        line.put("TEL:");
        putEscaped(line, contact.phone);
        line.end();
    }
    out.append("END:VCARD\r\n");
}

void appendVCard(std::string& out, const ContactView& contact, VCardVersion version) {
    TextOut text(out);
    writeVCard(text, contact, version);
    text.flush();
}
