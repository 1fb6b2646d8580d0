#pragma once
// One content line of a card, split into its parts, and the decoding of its
// value (quoted-printable, character set, escapes).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct VCardLine {
    std::string name;    // upper case, without its group
    std::string value;   // as written until decoded, escapes still in
    int preference = 0;  // lower is preferred; 0: not marked
    bool quotedPrintable = false;
    bool base64 = false;  // ENCODING=b (3.0) or BASE64 (2.1)
    bool uri = false;     // VALUE=uri: a phone as "tel:..."
    std::string charset;  // upper case, of the bytes encoded; empty: UTF-8
    bool plain = true;    // no group, no parameters
};

// What bytes a value encodes in take when they name no character set and
// are not UTF-8: the user's encoding, else Windows-1252. `used` is told the
// one that was needed.
struct ValueEncoding {
    std::string fallback;
    std::string used;
};

// Splits "group.NAME;PARAM=x;TYPE=a,b:value". False when the line has no ':'.
// The value takes the line's buffer, so a big value is not copied; the line
// is left with whatever the value held.
bool parseVCardLine(std::string& line, VCardLine& out);
// Turns the value into UTF-8 text (only for properties we keep: a photo's
// bytes need not be text). A value written as it is must be UTF-8 (the file
// was converted before); CHARSET names the set of the bytes a value encodes
// in quoted-printable or base64. Throws "line N: ..." when it cannot be read.
void decodeValue(VCardLine& line, std::size_t lineNumber, ValueEncoding& encoding);

// Whether a line's parameters ask for quoted-printable (its soft line breaks
// join the next line), learnt as the line grows: each byte is looked at
// once, however many lines are joined to it.
class QuotedPrintableScan {
public:
    // The answer for `line`, which is the line of the last call with more
    // appended (or a new line after reset()).
    bool asks(std::string_view line);
    void reset() { *this = {}; }

private:
    std::size_t seen_ = 0;  // bytes of the parameters looked at
    bool quoted_ = false;
    bool ended_ = false;  // the ':' before the value was found
    bool asks_ = false;
};

// A text value with \\ \, \; \: \n undone.
std::string unescapeText(std::string_view value);
void appendUnescaped(std::string& out, std::string_view value);
// The components of a structured value (N, ADR), each unescaped; the items
// of a component's list are joined with `listSeparator`. They go into the
// first entries of `components` (reused, so a reader allocates once, not per
// card); returns how many there are.
std::size_t structuredValue(std::string_view value, std::string_view listSeparator,
                            std::vector<std::string>& components);

}  // namespace exchange
