#include "TextOut.h"

#include "TextLines.h"

namespace exchange {

TextOut::TextOut(std::string& whole) : output_([&whole](std::string_view bytes) { whole += bytes; }) {}

void TextOut::append(std::string_view bytes) {
    if (bytes.size() >= kPiece) {  // handed on as it is, not copied
        flush();
        output_(bytes);
        return;
    }
    buffer_ += bytes;
    if (buffer_.size() >= kPiece) flush();
}

void TextOut::flush() {
    if (buffer_.empty()) return;
    output_(buffer_);
    buffer_.clear();
}

void forEachCleanRun(std::string_view text, const std::function<void(std::string_view)>& run,
                     const std::function<void()>& bad) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const auto c = static_cast<unsigned char>(text[i]); c >= 0x20 && c < 0x7F) {  // most of any text
            ++i;
            continue;
        }
        const std::size_t length = cleanLetterLength(text.substr(i));
        if (length) {
            i += length;
            continue;
        }
        if (i > start) run(text.substr(start, i - start));
        bad();
        start = ++i;
    }
    if (text.size() > start) run(text.substr(start));
}

}  // namespace exchange
