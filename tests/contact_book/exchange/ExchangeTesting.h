#pragma once
// What the contact-file tests share: reading a whole text into contacts,
// writing contacts out, and the checked-in files other programs wrote.
#include <ostream>
#include <string>
#include <vector>

#include "ContactFiles.h"
#include "ContactRecord.h"
#include "VCardWriter.h"

struct ReadBack {
    std::vector<ContactRecord> contacts;
    ReadSummary summary;
};

// Reads as a file of that name would be read (.vcf or .csv).
ReadBack readText(const std::string& fileName, std::string_view text, const ReadOptions& options = {});
ReadBack readFixture(const std::string& name);
std::string fixturePath(const std::string& name);

std::string vCardText(const std::vector<ContactRecord>& contacts, VCardVersion version);
std::string csvText(const std::vector<ContactRecord>& contacts);

void PrintTo(const ContactRecord& contact, std::ostream* out);
