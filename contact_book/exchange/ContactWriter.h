#pragma once
// Contacts written one by one as a vCard or CSV file, its bytes handed to
// `output` as they are made: what the writer holds stays small however many
// contacts and however long a field. Text no reader takes (bytes that are
// not UTF-8, control characters) is written as U+FFFD and counted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ContactFiles.h"
#include "StoredCard.h"
#include "TextOut.h"
#include "VCardWriter.h"

// One contact of an export: the four fields (the truth the user edits),
// its identity, and its stored card (empty when it has none). A card goes
// out with everything it holds, following the fields; CSV has the fields.
struct ExportedContact {
    ContactView fields;
    std::string_view uid;
    std::int64_t revMs = 0;
    std::string_view card = {};
};

class ContactWriter {
public:
    ContactWriter(ContactFileKind kind, VCardVersion version, exchange::TextOut::Output output);

    // Without identity (a report's rows).
    void write(const ContactView& contact);
    void write(const ExportedContact& contact);
    // Hands on what is left.
    void finish() { out_.flush(); }
    std::size_t replaced() const { return out_.replaced(); }
    // Stored cards that could not be read and went out as their fields.
    std::size_t unreadCards() const { return unreadCards_; }

private:
    ContactFileKind kind_;
    VCardVersion version_;
    exchange::TextOut out_;
    exchange::StoredCardWriter stored_;
    std::size_t unreadCards_ = 0;
};
