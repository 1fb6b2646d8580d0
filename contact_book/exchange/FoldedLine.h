#pragma once
// One content line of a card, folded as it is written: at 75 bytes, never
// inside a letter or an escape. What no reader takes is written as U+FFFD
// and counted.
#include <cstddef>
#include <string_view>

#include "TextOut.h"

namespace exchange {

class FoldedLine {
public:
    explicit FoldedLine(TextOut& out) : out_(out) {}

    // Clean text: whole UTF-8 letters; a backslash starts an escape.
    void put(std::string_view text);
    // A piece kept whole on its line (an escape).
    void unit(std::string_view piece);
    void end();
    TextOut& out() { return out_; }

private:
    static constexpr std::size_t kWidth = 75;
    void fold();

    TextOut& out_;
    std::size_t room_ = kWidth;
};

// Text with \ , ; and line breaks escaped; CR LF and a lone CR become \n.
// What is replaced is counted unless `counted` is false (FN repeating N).
void putEscaped(FoldedLine& line, std::string_view text, bool counted = true);
// A value as a card holds it (escapes in place): only line breaks are
// escaped, and what no reader takes is replaced.
void putRaw(FoldedLine& line, std::string_view text);

}  // namespace exchange
