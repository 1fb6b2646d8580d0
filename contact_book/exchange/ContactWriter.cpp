#include "ContactWriter.h"

#include "CardFields.h"
#include "CsvWriter.h"
#include "DataError.h"

ContactWriter::ContactWriter(ContactFileKind kind, VCardVersion version, exchange::TextOut::Output output)
    : kind_(kind), version_(version), out_(std::move(output)) {
    if (kind_ == ContactFileKind::Csv) writeCsvHeader(out_);
}

void ContactWriter::write(const ContactView& contact) {
    if (kind_ == ContactFileKind::Csv)
        writeCsvRow(out_, contact);
    else
        writeVCard(out_, contact, version_);
}

void ContactWriter::write(const ExportedContact& contact) {
    if (kind_ == ContactFileKind::Csv) return writeCsvRow(out_, contact.fields);
    const CardStamp stamp{contact.uid, contact.revMs};
    if (!contact.card.empty()) {
        if (stored_.write(out_, contact.card, contact.fields, version_, stamp)) return;
        exchange::Card card;
        try {
            card = exchange::parseCard(contact.card);
        } catch (const EDatabaseError&) {
            ++unreadCards_;
            return writeVCard(out_, contact.fields, version_, stamp);
        }
        exchange::applyFields(card, contact.fields);
        return writeCard(out_, std::move(card), version_, stamp);
    }
    writeVCard(out_, contact.fields, version_, stamp);
}
