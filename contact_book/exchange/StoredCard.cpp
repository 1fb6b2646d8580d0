#include "StoredCard.h"

#include <functional>

#include "CardFields.h"
#include "CardVersion.h"
#include "FoldedLine.h"
#include "TextLines.h"

namespace exchange {
namespace {

bool sameFields(const ContactRecord& shown, const ContactView& fields) {
    return shown.firstname == fields.firstname && shown.lastname == fields.lastname &&
           shown.address == fields.address && shown.phone == fields.phone;
}

bool isStamp(const LineHead& head) {
    return equalsIgnoringCase(head.name, "UID") || equalsIgnoringCase(head.name, "REV");
}

// Lines copied as they are stored: no parameters, nothing the version
// changes. One that starts with a blank would read as a fold.
bool copied(std::string_view line, const LineHead& head) {
    return !head.hasParameters && line.front() != ' ' && line.front() != '\t' && !showsInFields(head.name) &&
           !convertsBare(head.name);
}

}  // namespace

bool StoredCardWriter::write(TextOut& out, std::string_view stored, const ContactView& fields, VCardVersion version,
                             const CardStamp& stamp) {
    pendingText_.clear();
    const std::size_t replacedBefore = pending_.replaced();
    try {
        if (!readLines(stored) || !shown_.first("FN") || !sameFields(fieldsOf(shown_), fields) ||
            !writePending(version, stamp))
            return false;
    } catch (const EDatabaseError&) {
        return false;  // writeCard reports it
    }
    pending_.flush();
    out.append(pendingText_);
    for (std::size_t i = replacedBefore; i < pending_.replaced(); ++i) out.noteReplaced();
    return true;
}

bool StoredCardWriter::readLines(std::string_view stored) {
    lines_.clear();
    joined_.clear();
    std::size_t shown = 0;
    const bool read = forEachLine(stored, [&](std::string_view line, const LineHead& head, std::size_t number) {
        if (isStamp(head)) return true;
        Line& kept = lines_.emplace_back(Line{line, 0, number, copied(line, head)});
        const std::less<const char*> before;  // a total order, where < is not
        if (before(line.data(), stored.data()) || !before(line.data(), stored.data() + stored.size())) {  // joined
            kept.text = {nullptr, line.size()};
            kept.joinedAt = joined_.size();
            joined_ += line;
        }
        if (showsInFields(head.name)) {
            if (shown == shown_.properties.size()) shown_.properties.emplace_back();
            readProperty(head, shown_.properties[shown++], false, number);
        }
        return true;
    });
    shown_.properties.resize(shown);
    return read;
}

bool StoredCardWriter::writePending(VCardVersion version, const CardStamp& stamp) {
    writeHead(pending_, version);
    FoldedLine folded(pending_);
    std::size_t shown = 0;
    LineHead head;
    for (const Line& kept : lines_) {
        const std::string_view line =
            kept.text.data() ? kept.text : std::string_view(joined_).substr(kept.joinedAt, kept.text.size());
        if (kept.copied) {
            putText(folded, line);
            folded.end();
            continue;
        }
        splitContentLine(line, head);
        if (showsInFields(head.name))
            property_ = shown_.properties[shown++];  // read already, and kept as stored for fieldsOf
        else
            readProperty(head, property_, false, kept.number);
        if (!convertsAlone(property_, version)) return false;
        convertProperty(property_, version);
        writeProperty(folded, property_);
    }
    writeStamp(folded, stamp);
    pending_.append("END:VCARD\r\n");
    return true;
}

template <typename Visit>
bool StoredCardWriter::forEachLine(std::string_view stored, Visit visit) {
    ContentLines lines(withoutBom(stored));
    std::string_view text;
    std::size_t number = 0;
    LineHead head;
    if (!lines.next(text, number) || !splitContentLine(text, head) || !isEdge(head, "BEGIN")) return false;
    while (lines.next(text, number)) {
        if (!splitContentLine(text, head) || isEdge(head, "BEGIN")) return false;
        if (isEdge(head, "END")) return true;
        if (equalsIgnoringCase(head.name, "VERSION")) {
            const std::string_view stated = trimmed(head.value);
            if (stated != "3.0" && stated != "4.0") return false;  // 2.1 is decoded as a whole
        } else if (!visit(text, head, number)) {
            return false;
        }
    }
    return false;
}

}  // namespace exchange
