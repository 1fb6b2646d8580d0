#include "FoldedLine.h"

namespace exchange {

void FoldedLine::put(std::string_view text) {
    while (text.size() > room_) {
        std::size_t cut = room_;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        if (cut > 1 && text[cut - 1] == '\\') --cut;
        out_.append(text.substr(0, cut));
        fold();
        text.remove_prefix(cut);
    }
    out_.append(text);
    room_ -= text.size();
}

void FoldedLine::unit(std::string_view piece) {
    if (piece.size() > room_) fold();
    out_.append(piece);
    room_ -= piece.size();
}

void FoldedLine::end() {
    out_.append("\r\n");
    room_ = kWidth;
}

void FoldedLine::fold() {
    out_.append("\r\n ");
    room_ = kWidth - 1;
}

namespace {

// The first of the bytes `marked` holds, or npos: a table look-up a byte,
// where find_first_of would search its set for each.
std::size_t firstMarked(std::string_view text, const bool (&marked)[256]) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (marked[static_cast<unsigned char>(text[i])]) return i;
    return std::string_view::npos;
}

constexpr auto markedTable(std::string_view bytes) {
    struct Table {
        bool marked[256] = {};
    } table;
    for (const char c : bytes) table.marked[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr auto kEscaped = markedTable("\\,;\r\n");
constexpr auto kBreaks = markedTable("\r\n");

// Each clean run to `run`, each byte no reader takes as U+FFFD.
template <typename Run>
void putClean(FoldedLine& line, std::string_view text, bool counted, Run run) {
    forEachCleanRun(text, run, [&] {
        line.put(kReplacement);
        if (counted) line.out().noteReplaced();
    });
}

}  // namespace

void putEscaped(FoldedLine& line, std::string_view text, bool counted) {
    putClean(line, text, counted, [&](std::string_view piece) {
        for (;;) {
            const auto special = firstMarked(piece, kEscaped.marked);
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
    });
}

void putRaw(FoldedLine& line, std::string_view text) {
    putClean(line, text, true, [&](std::string_view piece) {
        for (;;) {
            const auto brk = firstMarked(piece, kBreaks.marked);
            line.put(piece.substr(0, brk));
            if (brk == std::string_view::npos) return;
            line.unit("\\n");
            if (piece[brk] == '\r' && brk + 1 < piece.size() && piece[brk + 1] == '\n') piece.remove_prefix(1);
            piece.remove_prefix(brk + 1);
        }
    });
}

}  // namespace exchange
