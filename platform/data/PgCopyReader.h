#pragma once
// Reads PostgreSQL's binary COPY stream into a snapshot: a header, then per
// row a 16-bit field count and per field a 32-bit length (-1: Null) and the
// bytes, all big-endian, then a trailer of -1. The key field comes as int8
// and is kept as its decimal text; every other field comes as text.
// Messages may split or join rows anywhere; a short tail waits for the next.
#include <cstdint>
#include <string>
#include <string_view>

#include "Snapshot.h"

class PgCopyReader {
public:
    PgCopyReader(Snapshot& snapshot, int fieldCount, int keyField);

    // Throws EDatabaseError (no component) on a stream that breaks the format.
    void feed(std::string_view data);
    // Whether the trailer came; throws when bytes were left over.
    bool finished() const;
    // Whether the keys came in ascending order.
    bool ascending() const { return ascending_; }

private:
    // Parses one part (header or row) at the front of data; 0: not all there yet.
    std::size_t parse(std::string_view data);
    std::size_t parseRow(std::string_view data);

    Snapshot& snapshot_;
    int fieldCount_;
    int keyField_;
    bool headerRead_ = false;
    bool trailerRead_ = false;
    bool ascending_ = true;
    std::int64_t lastKey_ = INT64_MIN;
    std::string carry_;  // an incomplete part from the last message
};
