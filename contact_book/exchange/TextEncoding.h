#pragma once
// Contact files in other encodings than UTF-8, through glibc's iconv: a
// file's whole text, and the bytes of one quoted-printable or base64 value.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

// What a file read as: UTF-8 as it was (without its byte-order mark), or
// converted from the encoding named.
struct Utf8Text {
    std::string_view unchanged;  // the text when it was UTF-8
    std::string converted;       // else the text converted
    std::string encoding;        // empty: the file was UTF-8
    std::string_view text() const { return encoding.empty() ? unchanged : std::string_view(converted); }
};

// `encoding` is the user's, empty when none was given. Without one, a file
// that is not UTF-8 is read as Windows-1252 (or ISO-8859-1 when it uses
// bytes Windows-1252 leaves out), and UTF-16 is read after its byte-order
// mark. A vCard file is `folded`: it is UTF-8 when it is once its folded
// lines are joined (a fold may split a letter), and when it is not, the
// character set its lines name (CHARSET=) comes before Windows-1252.
// Throws EDatabaseError ("line N: ..." where it can tell).
Utf8Text utf8Text(std::string_view bytes, const std::string& encoding, bool folded);

// Bytes that are not UTF-8 and name no encoding, as Windows-1252 (or
// ISO-8859-1 when they use bytes Windows-1252 leaves out); `used` is told
// which.
std::string fromWindows1252(std::string_view bytes, std::string& used);

bool knownEncoding(const std::string& name);
std::string unknownEncodingMessage(const std::string& name);

// `bytes` in `encoding` as UTF-8; nullopt when iconv knows no such
// encoding. `badAt` is where conversion stopped, or npos when it did not.
std::optional<std::string> convertedToUtf8(std::string_view bytes, const std::string& encoding, std::size_t& badAt);

}  // namespace exchange
