#pragma once
// Contacts written one by one as a vCard or CSV file, its bytes handed to
// `output` as they are made: what the writer holds stays small however many
// contacts and however long a field. Text no reader takes (bytes that are
// not UTF-8, control characters) is written as U+FFFD and counted.
#include <cstddef>

#include "ContactFiles.h"
#include "TextOut.h"
#include "VCardWriter.h"

class ContactWriter {
public:
    ContactWriter(ContactFileKind kind, VCardVersion version, exchange::TextOut::Output output);

    void write(const ContactView& contact);
    // Hands on what is left.
    void finish() { out_.flush(); }
    std::size_t replaced() const { return out_.replaced(); }

private:
    ContactFileKind kind_;
    VCardVersion version_;
    exchange::TextOut out_;
};
