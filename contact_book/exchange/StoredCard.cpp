#include "StoredCard.h"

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
    try {
        if (!readShown(stored) || !shown_.first("FN") || !sameFields(fieldsOf(shown_), fields)) return false;
        pendingText_.clear();
        const std::size_t replacedBefore = pending_.replaced();
        if (!writePending(stored, version, stamp)) return false;
        pending_.flush();
        out.append(pendingText_);
        for (std::size_t i = replacedBefore; i < pending_.replaced(); ++i) out.noteReplaced();
        return true;
    } catch (const EDatabaseError&) {
        return false;  // writeCard reports it
    }
}

bool StoredCardWriter::readShown(std::string_view stored) {
    std::size_t count = 0;
    const bool read = forEachLine(stored, [&](const LineHead& head, std::size_t number) {
        if (!showsInFields(head.name)) return true;
        if (count == shown_.properties.size()) shown_.properties.emplace_back();
        readProperty(head, shown_.properties[count++], false, number);
        return true;
    });
    shown_.properties.resize(count);
    return read;
}

bool StoredCardWriter::writePending(std::string_view stored, VCardVersion version, const CardStamp& stamp) {
    writeHead(pending_, version);
    FoldedLine folded(pending_);
    std::size_t shownAt = 0;
    const bool written = forEachLine(stored, [&](const LineHead& head, std::size_t number) {
        if (isStamp(head)) return true;
        if (copied(line_, head)) {
            putText(folded, line_);
            folded.end();
            return true;
        }
        if (showsInFields(head.name))
            property_ = shown_.properties[shownAt++];  // read already, and kept as stored for fieldsOf
        else
            readProperty(head, property_, false, number);
        if (!convertsAlone(property_, version)) return false;
        convertProperty(property_, version);
        writeProperty(folded, property_);
        return true;
    });
    if (!written) return false;
    writeStamp(folded, stamp);
    pending_.append("END:VCARD\r\n");
    return true;
}

template <typename Line>
bool StoredCardWriter::forEachLine(std::string_view stored, Line line) {
    ContentLines lines(withoutBom(stored));
    std::size_t number = 0;
    LineHead head;
    if (!lines.next(line_, number) || !splitContentLine(line_, head) || !isEdge(head, "BEGIN")) return false;
    while (lines.next(line_, number)) {
        if (!splitContentLine(line_, head) || isEdge(head, "BEGIN")) return false;
        if (isEdge(head, "END")) return true;
        if (equalsIgnoringCase(head.name, "VERSION")) {
            const std::string_view stated = trimmed(head.value);
            if (stated != "3.0" && stated != "4.0") return false;  // 2.1 is decoded as a whole
        } else if (!line(head, number)) {
            return false;
        }
    }
    return false;
}

}  // namespace exchange
