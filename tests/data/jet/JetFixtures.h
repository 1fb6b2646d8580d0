#pragma once
// Jet fixtures for tests: the sample contacts, the independent reader's view
// of a written file, and the CSV that reader prints for rows we wrote.
#include <filesystem>
#include <string>
#include <vector>

#include "JetWriter.h"

namespace jetfixture {

// The contact book's sample rows (IDs as in the sample script).
std::vector<Row> sampleContacts();

// A file's bytes.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file);

// mdb-export's CSV of a table; throws when it fails.
std::string mdbExport(const std::filesystem::path& file, const std::string& table);

// The CSV mdb-export prints for a table: names, numbers bare, texts quoted
// with quotes doubled. It prints an empty text like a Null (nothing), and a
// character outside the Basic Multilingual Plane as "??", one '?' for each
// half of its UTF-16 surrogate pair.
std::string expectedCsv(const Table& table);

}  // namespace jetfixture
