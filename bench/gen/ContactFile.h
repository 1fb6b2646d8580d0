#pragma once
// Writes generated contacts into a fresh SQLite file in the contact book's
// table layout.
#include <cstdint>
#include <string>

#include "ContactGenerator.h"

namespace bench {

// Creates `path` (replacing any file there) holding `rows` contacts. The rows
// are written to a neighbouring temporary file in one transaction and moved
// into place at the end, so an interrupted run never leaves a short file.
// Throws std::runtime_error naming the file on failure.
void writeContactFile(const std::string& path, std::int64_t rows, std::uint64_t seed = kDefaultSeed);

}  // namespace bench
