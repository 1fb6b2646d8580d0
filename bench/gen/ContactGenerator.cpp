/*
 * Produces contacts from a seeded random sequence by picking from fixed tables and formatting
 * numbers. ContactGenerator::next builds the four fields in order, and maybeEmpty then blanks some
 * of them. All choices draw from the one rng_ state, so each draw shifts everything after it:
 * adding, removing or reordering a draw changes the rows that a seed gives.
 */
#include "ContactGenerator.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace bench {
namespace {

// The tables are part of the repeatable output as well: pick takes the draw modulo the table size,
// so adding or moving an entry changes the contacts of existing seeds.
constexpr std::array kFirstNames = {
    "James",     "Mary",     "John",        "Patricia", "Robert",  "Jennifer", "Michael",   "Linda",    "William",
    "Elizabeth", "David",    "Barbara",     "Richard",  "Susan",   "Joseph",   "Jessica",   "Thomas",   "Sarah",
    "Charles",   "Karen",    "Christopher", "Nancy",    "Daniel",  "Lisa",     "Matthew",   "Betty",    "Anthony",
    "Margaret",  "Mark",     "Sandra",      "Donald",   "Ashley",  "Steven",   "Kimberly",  "Paul",     "Emily",
    "Andrew",    "Donna",    "Joshua",      "Michelle", "Kenneth", "Dorothy",  "Kevin",     "Carol",    "Brian",
    "Amanda",    "George",   "Melissa",     "Edward",   "Deborah", "Ronald",   "Stephanie", "Timothy",  "Rebecca",
    "Jason",     "Sharon",   "Jeffrey",     "Laura",    "Ryan",    "Cynthia",  "Jacob",     "Kathleen", "Gary",
    "Amy",       "Nicholas", "Shirley",     "Eric",     "Angela",  "Jonathan", "Helen",     "Stephen",  "Anna",
};
constexpr std::array kFirstNamesIntl = {
    "Łukasz", "José", "Øyvind", "Zoë",   "Björn", "Chloé", "Søren", "Małgorzata",
    "Jürgen", "Inés", "Ágnes",  "Çağla", "Renée", "Íñigo", "Håkon", "Jiří",
};
constexpr std::array kLastNames = {
    "Johnson",  "Williams",  "Brown",    "Jones",    "Garcia",   "Miller",   "Davis",    "Rodriguez",
    "Martinez", "Hernandez", "Lopez",    "Gonzalez", "Wilson",   "Anderson", "Thomas",   "Taylor",
    "Moore",    "Jackson",   "Martin",   "Lee",      "Perez",    "Thompson", "White",    "Harris",
    "Sanchez",  "Clark",     "Ramirez",  "Lewis",    "Robinson", "Walker",   "Young",    "Allen",
    "King",     "Wright",    "Scott",    "Torres",   "Nguyen",   "Hill",     "Flores",   "Green",
    "Adams",    "Nelson",    "Baker",    "Hall",     "Rivera",   "Campbell", "Mitchell", "Carter",
    "Roberts",  "Gomez",     "Phillips", "Evans",    "Turner",   "Diaz",     "Parker",   "Cruz",
    "Edwards",  "Collins",   "Reyes",    "Stewart",  "Morris",   "Morales",  "Murphy",   "Cook",
};
constexpr std::array kLastNamesIntl = {
    "Müller",    "Şahin", "Nowak", "Kowalczyk", "Ødegård", "Jiménez",  "Lefèvre",    "Östberg",
    "Dvořáková", "Łęcki", "Núñez", "Großmann",  "Çelik",   "Sørensen", "Wiśniewski", "Gößling",
};
// The "smith" family: a realistic share of rows matches a search for it.
constexpr std::array kSmithNames = {"Smith", "Smith", "Smith", "Smith", "Smithson", "Goldsmith"};

constexpr std::array kStreets = {
    "Oak",      "Maple",  "Cedar",  "Elm",   "Pine",   "Washington", "Lake",      "Hill",
    "Main",     "Park",   "Church", "Mill",  "Sunset", "Highland",   "Ridge",     "Willow",
    "Chestnut", "Walnut", "Spring", "River", "Meadow", "Forest",     "Jefferson", "Lincoln",
};
constexpr std::array kStreetKinds = {
    "Street", "Avenue", "Road", "Lane", "Drive", "Boulevard", "Way", "Court", "Place",
};
constexpr std::array kCities = {
    "Springfield", "Riverside", "Fairview", "Georgetown", "Franklin", "Greenville", "Bristol",
    "Clinton",     "Salem",     "Madison",  "Ashland",    "Dover",    "Oxford",     "Milton",
    "Kraków",      "Zürich",    "Malmö",    "Göteborg",   "Łódź",     "Córdoba",
};

// The table must not be empty, since below needs n > 0.
template <typename Array>
const char* pick(SplitMix64& rng, const Array& items) {
    return items[rng.below(static_cast<std::uint32_t>(items.size()))];
}

// The buffer must hold the longest result, because n is the untruncated length. The longest
// address the tables allow, such as "9999 Washington Boulevard, Springfield", stays well under 96
// bytes.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

// The state itself only moves by a fixed step; the shifts and multiplications scramble a copy.
// Unsigned arithmetic wraps modulo 2^64, which the sequence depends on.
std::uint64_t SplitMix64::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Separate statements fix the order of the draws; it must stay firstname, lastname, address,
// phone.
Contact ContactGenerator::next() {
    Contact c;
    c.firstname = maybeEmpty(firstname());
    c.lastname = maybeEmpty(lastname());
    c.address = maybeEmpty(address());
    c.phone = maybeEmpty(phone());
    return c;
}

// The text is generated before this draw, so a blanked field uses up as many random numbers as a
// kept one.
std::string ContactGenerator::maybeEmpty(std::string text) {
    return rng_.chance(200) ? std::string() : std::move(text);
}

std::string ContactGenerator::firstname() {
    // 250 in 10000 is 2.5 percent of first names.
    return rng_.chance(250) ? pick(rng_, kFirstNamesIntl) : pick(rng_, kFirstNames);
}

// The second chance applies to the 97.5 percent left by the first, so the smith table serves about
// 1.46 percent of rows, before blanking.
std::string ContactGenerator::lastname() {
    if (rng_.chance(250)) return pick(rng_, kLastNamesIntl);
    if (rng_.chance(150)) return pick(rng_, kSmithNames);
    return pick(rng_, kLastNames);
}

std::string ContactGenerator::address() {
    // Gives 1 to 9999. The draws are stored in locals first because C++ leaves the evaluation
    // order of function arguments open, and compilers could then give different rows.
    const unsigned number = 1 + rng_.below(9999);
    const char* street = pick(rng_, kStreets);
    const char* kind = pick(rng_, kStreetKinds);
    const char* city = pick(rng_, kCities);
    return format("%u %s %s, %s", number, street, kind, city);
}

std::string ContactGenerator::phone() {
    // All three numbers are drawn whichever format follows, so each phone uses four draws.
    const unsigned a = rng_.below(1000), b = rng_.below(1000), c = rng_.below(10000);
    switch (rng_.below(5)) {
    case 0: return format("(%03u) %03u-%04u", a, b, c);
    // With a = 123 and b = 456 the last group is 1230 + 456 = 1686. The modulo keeps it at four
    // digits, as the sum can reach 10989.
    case 1: return format("+44 20 %04u %04u", c, (a * 10 + b) % 10000);
    case 2: return format("%03u.%03u.%04u", a, b, c);
    case 3: return format("%03u-%03u-%04u", a, b, c);
    default: return format("+49 30 %04u%04u", c, (a * 7 + b) % 10000);
    }
}

}  // namespace bench
