#pragma once
// One contact as files carry it in and out: the table's four texts. A field
// a file does not give is empty, as the record dialogs store it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct ContactRecord {
    std::string firstname;
    std::string lastname;
    std::string address;
    std::string phone;
    // From a card: its UID (empty when it has none) and the card itself, as
    // it was read: its UTF-8 text from BEGIN to END, lines folded as they
    // were; empty from CSV.
    std::string uid = {};
    std::string card = {};

    // The four fields: what the user sees. A card's text differs between
    // writers holding the same contact.
    bool operator==(const ContactRecord& other) const {
        return firstname == other.firstname && lastname == other.lastname && address == other.address &&
               phone == other.phone;
    }
};

// The same four texts borrowed, as writers take them: rows are written from
// where they are, without a copy.
struct ContactView {
    std::string_view firstname;
    std::string_view lastname;
    std::string_view address;
    std::string_view phone;

    ContactView(std::string_view first, std::string_view last, std::string_view street, std::string_view number)
        : firstname(first), lastname(last), address(street), phone(number) {}
    ContactView(const ContactRecord& c) : ContactView(c.firstname, c.lastname, c.address, c.phone) {}  // NOLINT
};

using ContactSink = std::function<void(ContactRecord&&)>;

struct ReadSummary {
    std::size_t contacts = 0;
    std::size_t skipped = 0;  // contacts with nothing in the four fields
    std::string encoding;     // what the text was read as; empty: UTF-8
};
