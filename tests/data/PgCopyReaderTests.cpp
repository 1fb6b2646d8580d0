/*
 * Composes PostgreSQL binary COPY streams byte by byte and feeds them to a PgCopyReader, which
 * fills a Snapshot. A stream is put together as header, rows of a key and texts, then trailer.
 * Good streams must give the same cells wherever they are cut; broken ones must throw
 * EDatabaseError. finished() is asked after the last feed, since only then is a missing rest an
 * error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DataError.h"
#include "PgCopyReader.h"
#include "Snapshot.h"

namespace {

// Highest byte first, as the format wants: be(3, 2) gives 00 03.
std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// The length 11 is needed because the signature ends in a NUL, which a plain C string would drop.
// Flags and extension length follow, both 0.
std::string header() { return std::string("PGCOPY\n\377\r\n\0", 11) + be(0, 4) + be(0, 4); }

// A row of key + texts; nullopt is Null.
std::string row(std::int64_t key, int keyBytes, const std::vector<std::optional<std::string>>& texts) {
    std::string out = be(static_cast<std::uint64_t>(texts.size() + 1), 2) + be(static_cast<std::uint64_t>(keyBytes), 4) +
                      be(static_cast<std::uint64_t>(key), keyBytes);
    // Null is the length -1 with no bytes after it, unlike an empty text, whose length is 0.
    for (const auto& t : texts) out += t ? be(t->size(), 4) + *t : be(0xffffffffu, 4);
    return out;
}

std::string trailer() { return be(0xffff, 2); }

std::string cells(const Snapshot& s) {
    std::string out;
    for (std::int32_t r = 0; r < s.rowCount(); ++r)
        for (int f = 0; f < s.fieldCount(); ++f)
            out += (s.isNull(r, f) ? std::string("<null>") : std::string(s.text(r, f))) + (f + 1 < s.fieldCount() ? "|" : "\n");
    return out;
}

}  // namespace

// The server may hand the stream over in pieces of any size; every split
// must give the same rows.
TEST(PgCopyReader, ReadsRowsHoweverTheStreamIsCut) {
    const std::string stream = header() + row(3, 4, {"Ann", std::nullopt}) + row(-2, 8, {"", std::string("a\0b", 3)}) +
                               row(70000, 4, {"Jürgen", "x"}) + trailer();
    const std::string expected = "3|Ann|<null>\n-2||" + std::string("a\0b", 3) + "\n70000|Jürgen|x\n";
    // The first and last cuts also feed an empty piece.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Snapshot snapshot(3);
        PgCopyReader reader(snapshot, 3, 0);
        reader.feed(std::string_view(stream).substr(0, cut));
        reader.feed(std::string_view(stream).substr(cut));
        EXPECT_TRUE(reader.finished());
        EXPECT_EQ(cells(snapshot), expected);
        // The key -2 after 3 breaks the order.
        EXPECT_FALSE(reader.ascending());
    }
}

TEST(PgCopyReader, RefusesAStreamThatBreaksTheFormat) {
    struct Case {
        const char* name;
        std::string stream;
    };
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
    // Nine bytes end inside the key: 2 for the field count, 4 for the key's length, 3 of its 4
    // bytes. feed() accepts this, as more could follow.
    cutShort.feed(header() + row(1, 4, {"a", "b"}).substr(0, 9));
    EXPECT_THROW(cutShort.finished(), EDatabaseError);
}
