#pragma once
// A stored card written line by line when it already shows the row's fields:
// most of a card an export writes is copied, not read into properties.
// Lines the version asked for converts, or that have parameters, are read
// and written as writeCard writes them; the others go out as they are
// stored, refolded. A card the row changed, a 2.1 card and a card that
// cannot be read are left to writeCard.
#include <string>
#include <string_view>
#include <vector>

#include "Card.h"
#include "TextOut.h"
#include "VCardWriter.h"

namespace exchange {

class StoredCardWriter {
public:
    StoredCardWriter() : pending_(pendingText_) {}
    StoredCardWriter(const StoredCardWriter&) = delete;
    StoredCardWriter& operator=(const StoredCardWriter&) = delete;

    // Writes the card and returns true when its fields are `fields`; returns
    // false, having written nothing, when writeCard must write it.
    bool write(TextOut& out, std::string_view stored, const ContactView& fields, VCardVersion version,
               const CardStamp& stamp);

private:
    // The lines to write into lines_, and the properties fieldsOf reads into
    // shown_; false when the card is not one this writer takes.
    bool readLines(std::string_view stored);
    // The card into pending_ from lines_: false when it is not one this
    // writer takes after all.
    bool writePending(VCardVersion version, const CardStamp& stamp);
    // Calls visit(text, head, number) for each line between BEGIN and END but
    // VERSION, until it returns false; false when the card is not a 3.0 or
    // 4.0 card this writer takes.
    template <typename Visit>
    bool forEachLine(std::string_view stored, Visit visit);

    // Held from card to card so that their buffers are allocated once.
    std::string pendingText_;
    TextOut pending_;
    CardProperty property_;
    Card shown_;  // the properties fieldsOf reads
    // A line between BEGIN and END but VERSION, UID and REV: borrowed from
    // the stored text, or (text.data() null) from joined_ where it was folded.
    struct Line {
        std::string_view text;
        std::size_t joinedAt;
        std::size_t number;
        bool copied;  // written as it is
    };
    std::vector<Line> lines_;
    std::string joined_;
};

}  // namespace exchange
