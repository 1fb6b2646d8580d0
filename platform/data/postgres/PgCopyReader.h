#pragma once
// Reads PostgreSQL's binary COPY stream into a snapshot: a header, then per
// row a 16-bit field count and per field a 32-bit length (-1: Null) and the
// bytes, all big-endian, then a trailer of -1. The key field comes as int8
// and is kept as its decimal text; every other field comes as text.
// Messages may split or join rows anywhere; a short tail waits for the next.
//
// Rows are kept in key order. A heap comes mostly in that order, with a few
// rows stored early in space an earlier row left free: such a row is taken
// back when the rows before it arrive, held aside, and put in when its turn
// comes. When that does not serve (rows far behind their turn), the rows are
// kept as they came and ascending() says so.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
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
    // Puts the rows held aside in and, when the keys did not come in
    // ascending order, sorts the snapshot by key: after the trailer, or
    // after a failure to keep the rows that came.
    void keepWhatCame();

private:
    // Parses one part (header or row) at the front of data; 0: not all there yet.
    std::size_t parse(std::string_view data);
    std::size_t parseRow(std::string_view data);
    using Cells = std::vector<std::optional<std::string>>;
    // Makes way for a row of this key; false when too many rows are ahead of it.
    bool makeWay(std::int64_t key);
    // Appends the rows held aside whose keys come before `before` (all: nullopt).
    void putBack(std::optional<std::int64_t> before);
    std::int64_t keyOf(std::int32_t row) const;

    Snapshot& snapshot_;
    int fieldCount_;
    int keyField_;
    bool headerRead_ = false;
    bool trailerRead_ = false;
    bool ascending_ = true;
    std::map<std::int64_t, Cells> aside_;
    std::int64_t lastKey_ = INT64_MIN;  // of the row appended last
    std::string carry_;                 // an incomplete part from the last message
};
