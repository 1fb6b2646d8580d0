/*
 * Feeds hand-built binary COPY streams to PgCopyReader and checks the rows that arrive in the
 * Snapshot. Small helpers write the stream: a header, then rows, then a trailer, in that order.
 * The tests cut the stream in varying places, send keys out of order and break the format. The
 * reader fills the snapshot while it is being fed, and finished() and ascending() tell how the
 * stream ended and whether the rows are in key order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "DataError.h"
#include "PgCopyReader.h"
#include "Snapshot.h"

namespace {

// The low bytes of value, highest first, as the format wants its numbers: be(500, 2) gives the
// bytes 01 and F4. A negative key cast to unsigned keeps its two's complement bytes.
std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// The length 11 is given because the signature ends in a NUL, which a plain literal would lose.
// Two zero words follow, for the flags and the length of the header extension, making 19 bytes.
std::string header() { return std::string("PGCOPY\n\377\r\n\0", 11) + be(0, 4) + be(0, 4); }

// A row of key + texts; nullopt is Null.
std::string row(std::int64_t key, int keyBytes, const std::vector<std::optional<std::string>>& texts) {
    // The key counts as a field, hence the + 1. Each field is a four-byte length and its bytes;
    // Null is the length -1 with no bytes, while an empty text has length 0.
    std::string out = be(static_cast<std::uint64_t>(texts.size() + 1), 2) +
                      be(static_cast<std::uint64_t>(keyBytes), 4) + be(static_cast<std::uint64_t>(key), keyBytes);
    for (const auto& t : texts) out += t ? be(t->size(), 4) + *t : be(0xffffffffu, 4);
    return out;
}

// A field count of -1 marks the end of the data.
std::string trailer() { return be(0xffff, 2); }

// Null is spelled out so that it can't be mistaken for an empty text.
std::string cells(const Snapshot& s) {
    std::string out;
    for (std::int32_t r = 0; r < s.rowCount(); ++r)
        for (int f = 0; f < s.fieldCount(); ++f)
            out += (s.isNull(r, f) ? std::string("<null>") : std::string(s.text(r, f))) +
                   (f + 1 < s.fieldCount() ? "|" : "\n");
    return out;
}

}  // namespace

// The server may hand the stream over in pieces of any size; every split
// must give the same rows.
TEST(PgCopyReader, ReadsRowsHoweverTheStreamIsCut) {
    // The keys come in both widths, four and eight bytes, and the reader must take either within
    // one stream.
    const std::string stream = header() + row(3, 4, {"Ann", std::nullopt}) + row(-2, 8, {"", std::string("a\0b", 3)}) +
                               row(70000, 4, {"Jürgen", "x"}) + trailer();
    // Rows come out in key order: -2 before 3.
    const std::string expected = "-2||" + std::string("a\0b", 3) + "\n3|Ann|<null>\n70000|Jürgen|x\n";
    // The first and last cut leave one piece empty, which feed must accept.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Snapshot snapshot(3);
        PgCopyReader reader(snapshot, 3, 0);
        reader.feed(std::string_view(stream).substr(0, cut));
        reader.feed(std::string_view(stream).substr(cut));
        EXPECT_TRUE(reader.finished());
        EXPECT_EQ(cells(snapshot), expected);
        EXPECT_TRUE(reader.ascending());
    }
}

// A heap hands rows over mostly in key order; rows stored early in free
// space are put in their place as the stream goes. A row far behind its turn
// leaves the rows as they came, for the caller to sort.
TEST(PgCopyReader, PutsRowsStoredOutOfTurnInKeyOrder) {
    auto range = [](int from, int to) {
        std::vector<std::int64_t> keys;
        for (int k = from; k <= to; ++k) keys.push_back(k);
        return keys;
    };
    auto join = [](std::vector<std::vector<std::int64_t>> parts) {
        std::vector<std::int64_t> keys;
        for (const auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
        return keys;
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> keys;  // as the server sends them
        bool ordered;                    // whether the reader could keep key order
    };
    // A key that comes too early can wait for its turn, even 1000 ahead of 999 smaller ones. In
    // the last case key 1 comes after 399 bigger ones, and the reader gives up the order.
    const Case cases[] = {
        {"in order", range(1, 50), true},
        {"one row stored early", join({range(1, 90), {500}, range(91, 499), range(501, 600)}), true},
        {"rows stored early, some in a row", join({{40, 41, 7}, range(1, 6), {60}, range(8, 39), range(42, 59)}), true},
        {"the biggest key first", join({{1000}, range(1, 999)}), true},
        {"a row far behind its turn", join({range(2, 400), {1}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cells that need the folded copy or their own NUL table travel too.
        auto cellsOf = [](std::int64_t k) -> std::vector<std::optional<std::string>> {
            // Sevens are tested first, so 35 gets the text with a capital umlaut and not the one
            // with a NUL. The check of hasFolded below relies on that.
            if (k % 7 == 0) return {"ÄRGER " + std::to_string(k), std::nullopt};
            if (k % 5 == 0) return {std::string("n\0ul", 4), std::to_string(k)};
            return {"row " + std::to_string(k), std::to_string(k)};
        };
        std::string stream = header();
        for (const std::int64_t k : c.keys) stream += row(k, 4, cellsOf(k));
        stream += trailer();
        Snapshot snapshot(3);
        PgCopyReader reader(snapshot, 3, 0);
        // Pieces of 1000 bytes end wherever they fall within a row; substr shortens the last one.
        for (std::size_t at = 0; at < stream.size(); at += 1000) reader.feed(std::string_view(stream).substr(at, 1000));
        ASSERT_TRUE(reader.finished());
        EXPECT_EQ(reader.ascending(), c.ordered);
        std::vector<std::int64_t> expected = c.keys;
        // When the order was given up, the rows are expected just as they were sent.
        if (c.ordered) std::sort(expected.begin(), expected.end());
        ASSERT_EQ(snapshot.rowCount(), static_cast<std::int32_t>(expected.size()));
        for (std::int32_t r = 0; r < snapshot.rowCount(); ++r) {
            const std::int64_t k = expected[static_cast<std::size_t>(r)];
            const auto want = cellsOf(k);
            ASSERT_EQ(snapshot.text(r, 0), std::to_string(k)) << "row " << r;
            for (int f = 1; f < 3; ++f) {
                EXPECT_EQ(snapshot.isNull(r, f), !want[f - 1]) << k;
                if (want[f - 1]) {
                    EXPECT_EQ(snapshot.text(r, f), *want[f - 1]) << k;
                }
            }
            EXPECT_EQ(snapshot.hasFolded(r), k % 7 == 0) << k;
            if (k % 7 == 0) {
                EXPECT_EQ(snapshot.folded(r, 1), "ärger " + std::to_string(k)) << k;
            }
        }
        // Loading appended every row once, in order: the search's fast path holds.
        EXPECT_EQ(snapshot.raw().orderedSegments(), snapshot.rowCount());
    }
}

TEST(PgCopyReader, RefusesAStreamThatBreaksTheFormat) {
    struct Case {
        const char* name;
        std::string stream;
    };
    // Each stream breaks one rule for a reader that expects three fields with the key first. The
    // one without a header is 27 bytes long, more than a full header, so it can't pass for one
    // that is still arriving.
    const Case cases[] = {
        {"no header", "PGCOPY\n" + std::string(20, 'x')},
        {"wrong field count", header() + row(1, 4, {"a"})},
        {"Null key", header() + be(3, 2) + be(0xffffffffu, 4) + be(1, 4) + "a" + be(1, 4) + "b"},
        {"odd key size", header() + row(1, 3, {"a", "b"})},
        {"row after the end", header() + trailer() + row(1, 4, {"a", "b"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot snapshot(3);
        PgCopyReader reader(snapshot, 3, 0);
        EXPECT_THROW(reader.feed(c.stream), EDatabaseError);
        EXPECT_EQ(snapshot.rowCount(), 0) << "a broken row never half enters the snapshot";
    }
    Snapshot snapshot(3);
    PgCopyReader cutShort(snapshot, 3, 0);
    // substr applies to the row alone: the header is whole and nine bytes of the row follow, the
    // count, the key's length and three of its four bytes. feed has to accept this, since more
    // could come; only finished() can tell that the stream broke off.
    cutShort.feed(header() + row(1, 4, {"a", "b"}).substr(0, 9));
    EXPECT_THROW(cutShort.finished(), EDatabaseError);
}
