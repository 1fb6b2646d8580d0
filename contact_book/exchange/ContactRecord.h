#pragma once
// One contact as files carry it in and out: the table's four texts. A field
// a file does not give is empty, as the record dialogs store it.
#include <cstddef>
#include <functional>
#include <string>

struct ContactRecord {
    std::string firstname;
    std::string lastname;
    std::string address;
    std::string phone;

    bool operator==(const ContactRecord&) const = default;
};

using ContactSink = std::function<void(ContactRecord&&)>;

struct ReadSummary {
    std::size_t contacts = 0;
    std::size_t skipped = 0;  // cards without a name, address or phone
};
