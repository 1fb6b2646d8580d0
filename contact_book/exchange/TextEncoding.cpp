#include "TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "DataError.h"
#include "TextLines.h"

namespace exchange {
namespace {

class Converter {
public:
    explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `bytes`; npos when whole, else where it stopped.
    std::size_t run(std::string_view bytes, std::string& out) {
        out.resize(bytes.size() + bytes.size() / 2 + 16);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        std::size_t done = 0;
        for (bool flushing = false;;) {
            char* to = out.data() + done;
            std::size_t outLeft = out.size() - done;
            const std::size_t r =
                flushing ? iconv(cd_, nullptr, nullptr, &to, &outLeft) : iconv(cd_, &in, &inLeft, &to, &outLeft);
            done = out.size() - outLeft;
            if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (r == static_cast<std::size_t>(-1)) {
                out.resize(done);
                return static_cast<std::size_t>(in - bytes.data());
            }
            if (flushing) break;
            flushing = true;
        }
        out.resize(done);
        return std::string_view::npos;
    }

private:
    iconv_t cd_;
};

std::size_t lineOf(std::string_view bytes, std::size_t at) {
    return 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + std::min(at, bytes.size()), '\n'));
}

void convertInto(Utf8Text& out, std::string_view bytes, const std::string& encoding) {
    std::size_t badAt = 0;
    auto text = convertedToUtf8(bytes, encoding, badAt);
    if (!text) throw EDatabaseError(unknownEncodingMessage(encoding));
    if (badAt != std::string_view::npos)
        failAt(lineOf(bytes, badAt),
               "the text is not " + encoding + " here; give the file's encoding with --encoding.");
    out.converted = std::move(*text);
    out.encoding = encoding;
}

// UTF-16 of mostly Latin letters has a zero in every other byte; which half
// tells the byte order.
const char* utf16WithoutMark(std::string_view bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1024) & ~std::size_t(1);
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t i = 0; i < n; i += 2) evenZeros += bytes[i] == '\0', oddZeros += bytes[i + 1] == '\0';
    if (n < 2 || std::max(evenZeros, oddZeros) * 4 < n / 2 ||
        std::min(evenZeros, oddZeros) * 4 > std::max(evenZeros, oddZeros))
        return nullptr;
    return oddZeros > evenZeros ? "UTF-16LE" : "UTF-16BE";
}

// A line break followed by a space or tab joins the lines.
bool isUtf8Unfolded(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t fold = 0;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            fold = 2;
        else if (text[i] == '\r' || text[i] == '\n')
            fold = 1;
        if (fold && i + fold < text.size() && (text[i + fold] == ' ' || text[i + fold] == '\t')) {
            i += fold;
            continue;
        }
        joined += text[i];
    }
    return isUtf8(joined);
}

// The first character set a vCard line names other than UTF-8, or none.
std::string namedCharset(std::string_view text) {
    static constexpr std::string_view kParam = "CHARSET=";
    for (std::size_t at = 0; (at = text.find('=', at)) != std::string_view::npos; ++at) {
        if (at + 1 < kParam.size()) continue;
        const std::string_view name = text.substr(at + 1 - kParam.size(), kParam.size());
        if (!std::equal(name.begin(), name.end(), kParam.begin(), [](char a, char b) { return asciiUpper(a) == b; }))
            continue;
        const std::size_t end = std::min(text.find_first_of(";:,\r\n", at), text.size());
        std::string charset(trimmed(text.substr(at + 1, end - at - 1)));
        for (char& c : charset) c = asciiUpper(c);
        if (!charset.empty() && charset != "UTF-8" && charset != "UTF8" && charset != "US-ASCII") return charset;
    }
    return {};
}

}  // namespace

std::optional<std::string> convertedToUtf8(std::string_view bytes, const std::string& encoding, std::size_t& badAt) {
    Converter converter(encoding);
    if (!converter.valid()) return std::nullopt;
    std::string out;
    badAt = converter.run(bytes, out);
    return out;
}

std::string fromWindows1252(std::string_view bytes, std::string& used) {
    std::size_t badAt = 0;
    if (auto windows = convertedToUtf8(bytes, "WINDOWS-1252", badAt); windows && badAt == std::string_view::npos) {
        used = "Windows-1252";
        return std::move(*windows);
    }
    used = "ISO-8859-1";
    return convertedToUtf8(bytes, "ISO-8859-1", badAt).value_or(std::string());
}

bool knownEncoding(const std::string& name) { return !name.empty() && Converter(name).valid(); }

std::string unknownEncodingMessage(const std::string& name) {
    return "the encoding \"" + name + "\" is not one this system knows (iconv -l lists those it does).";
}

Utf8Text utf8Text(std::string_view bytes, const std::string& encoding, bool folded) {
    Utf8Text out;
    if (!encoding.empty()) {
        convertInto(out, bytes, encoding);
        return out;
    }
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        convertInto(out, bytes.substr(2), bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
        return out;
    }
    const std::string_view text = withoutBom(bytes);
    if (const char* utf16 = utf16WithoutMark(text))
        throw EDatabaseError(std::string("the file seems to be ") + utf16 +
                             " text without the byte-order mark that tells so; save it as UTF-8 (or UTF-16 with the "
                             "mark), or give --encoding " +
                             utf16 + ".");
    if (isUtf8(text) || (folded && isUtf8Unfolded(text))) {
        out.unchanged = text;
        return out;
    }
    if (const std::string named = folded ? namedCharset(text) : std::string(); !named.empty()) {
        std::size_t badAt = 0;
        if (auto converted = convertedToUtf8(text, named, badAt); converted && badAt == std::string_view::npos) {
            out.converted = std::move(*converted);
            out.encoding = named;
            return out;
        }
    }
    out.converted = fromWindows1252(text, out.encoding);
    return out;
}

}  // namespace exchange
