#pragma once
// The bytes of a file being written, handed on in pieces as they are made,
// so that what is held stays small however long a field is; and the walk
// over a text that leaves out what no reader takes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace exchange {

class TextOut {
public:
    using Output = std::function<void(std::string_view)>;
    static constexpr std::size_t kPiece = 64 * 1024;

    explicit TextOut(Output output) : output_(std::move(output)) { buffer_.reserve(kPiece + 64); }
    // Everything into one string (tests, fuzzers, benchmarks).
    explicit TextOut(std::string& whole);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void append(std::string_view bytes);
    void flush();

    // A character no reader takes was written as U+FFFD.
    void noteReplaced() { ++replaced_; }
    std::size_t replaced() const { return replaced_; }

private:
    Output output_;
    std::string buffer_;
    std::size_t replaced_ = 0;
};

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Calls run(piece) for each stretch of whole UTF-8 letters (tab, CR and LF
// among them) and bad() for each byte in between that is not UTF-8 or is a
// control character, which readers refuse or drop.
void forEachCleanRun(std::string_view text, const std::function<void(std::string_view)>& run,
                     const std::function<void()>& bad);

}  // namespace exchange
