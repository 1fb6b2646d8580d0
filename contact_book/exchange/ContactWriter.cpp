#include "ContactWriter.h"

#include "CsvWriter.h"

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
