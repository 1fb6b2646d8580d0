// The generator must be repeatable and its data must look like the shares the
// benchmarks rely on (non-ASCII names, empty fields, the "smith" family).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ContactFile.h"
#include "ContactGenerator.h"

namespace {

using bench::Contact;
using bench::ContactGenerator;

// Starts a fresh generator on each call, so equal seeds give equal rows whatever ran before.
std::vector<Contact> generate(std::uint64_t seed, int n) {
    ContactGenerator g(seed);
    std::vector<Contact> rows;
    for (int i = 0; i < n; ++i) rows.push_back(g.next());
    return rows;
}

bool same(const Contact& a, const Contact& b) {
    return a.firstname == b.firstname && a.lastname == b.lastname && a.address == b.address && a.phone == b.phone;
}

// In UTF-8 each byte of a non-ASCII character is 0x80 or above. The cast matters where char is
// signed, as such bytes would be negative there.
bool nonAscii(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(ContactGenerator, SameSeedSameRowsOtherSeedOtherRows) {
    const auto a = generate(42, 500), b = generate(42, 500), c = generate(43, 500);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), same));
    // Passes as soon as one of the 500 rows differs. All lists have the same length, which the
    // three-iterator form of std::equal needs.
    EXPECT_FALSE(std::equal(a.begin(), a.end(), c.begin(), same));
}

TEST(ContactGenerator, SplitMixMatchesPublishedSequence) {
    // First outputs of splitmix64 seeded with 0 (reference values of the algorithm).
    bench::SplitMix64 rng(0);
    // Pins the raw sequence, so a change to the mixing constants or shifts shows up here.
    EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.next(), 0x06C45D188009454Full);
}

TEST(ContactGenerator, SharesLookRealistic) {
    // Seed and row count are fixed, so the shares are the same on each run and the test cannot
    // fail by chance.
    const auto rows = generate(bench::kDefaultSeed, 20000);
    struct Share {
        const char* what;
        std::function<bool(const Contact&)> test;
        double low, high;
    };
    // The bounds leave room around the expected shares. An empty field has a chance of 1 - 0.98^4,
    // about 7.8 percent of rows. Goldsmith is one of six smith entries, about 0.24 percent or 48
    // of the 20000 rows, where the bounds allow 10 to 200.
    const std::vector<Share> shares = {
        {"non-ASCII name", [](const Contact& c) { return nonAscii(c.firstname) || nonAscii(c.lastname); }, 0.03, 0.08},
        {"an empty field",
         [](const Contact& c) {
             return c.firstname.empty() || c.lastname.empty() || c.address.empty() || c.phone.empty();
         },
         0.04, 0.12},
        {"contains smith",
         [](const Contact& c) {
             return lower(c.firstname + c.lastname + c.address + c.phone).find("smith") != std::string::npos;
         },
         0.005, 0.05},
        {"Goldsmith", [](const Contact& c) { return c.lastname == "Goldsmith"; }, 0.0005, 0.01},
        {"Smithson", [](const Contact& c) { return c.lastname == "Smithson"; }, 0.0005, 0.01},
    };
    for (const Share& s : shares) {
        const double share = double(std::count_if(rows.begin(), rows.end(), s.test)) / rows.size();
        EXPECT_GE(share, s.low) << s.what;
        EXPECT_LE(share, s.high) << s.what;
    }
}

TEST(ContactGenerator, PhonesComeInSeveralFormats) {
    std::set<std::string> shapes;
    for (const Contact& c : generate(7, 2000)) {
        // Turning digits into 9 reduces a number to its format: "(012) 345-6789" becomes "(999)
        // 999-9999". Blanked phones are left out.
        std::string shape = c.phone;
        for (char& ch : shape)
            if (std::isdigit(static_cast<unsigned char>(ch))) ch = '9';
        if (!shape.empty()) shapes.insert(shape);
    }
    // Three of the five formats are checked; with 2000 rows each format is expected roughly 390
    // times.
    for (const char* expected : {"(999) 999-9999", "+99 99 9999 9999", "999.999.9999"})
        EXPECT_TRUE(shapes.count(expected)) << expected;
}

// Writes a file, overwrites it with a shorter one and compares what SQLite reads back with a
// freshly generated list.
TEST(ContactFile, WritesTheTableWithKeysInOrder) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench_gen_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "contacts.mdb").string();
    bench::writeContactFile(path, 300, 9);
    // The second file is shorter on purpose: rows left from the first would push the count past
    // 250.
    bench::writeContactFile(path, 250, 9);  // replaces, never appends

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    const auto expected = generate(9, 250);
    int n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Stops the test before expected[n] would run past its 250 entries.
        ASSERT_LT(n, 250);
        // IDs start at 1 in a fresh table and follow insertion order, so row n must carry n + 1.
        EXPECT_EQ(sqlite3_column_int64(stmt, 0), n + 1);
        // Building strings straight from the column pointers works because blanked fields are
        // stored as empty text; a NULL column would give a null pointer.
        const Contact got{reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)),
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4))};
        EXPECT_TRUE(same(got, expected[n])) << "row " << n;
        ++n;
    }
    EXPECT_EQ(n, 250);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // The rename must have consumed the temporary file.
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
    std::filesystem::remove_all(dir);
}

}  // namespace
