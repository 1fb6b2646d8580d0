// A contact's card: read into properties and written back whole, the four
// fields it shows, the fields changed by the user, the two versions, and
// what other programs' readers make of a written card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "CardFields.h"
#include "ContactWriter.h"
#include "StoredCard.h"
#include "ErrorOf.h"
#include "TextLines.h"
#include "ExchangeTesting.h"
#include "VCardReader.h"

using namespace exchange;
namespace fs = std::filesystem;

namespace exchange {
void PrintTo(const CardProperty& p, std::ostream* out) {
    *out << (p.group.empty() ? "" : p.group + ".") << p.name;
    for (const CardParameter& parameter : p.parameters) {
        *out << ";" << parameter.name << "=";
        for (const std::string& v : parameter.values) *out << v << ",";
    }
    *out << ":" << p.value.substr(0, 60) << "\n";
}
}  // namespace exchange

namespace {

constexpr std::int64_t kRev = 1798995300000;  // 2027-01-03 16:55:00 UTC
constexpr std::string_view kRevText = "20270103T165500Z";

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cards of a file, each from its BEGIN to its END line.
std::vector<std::string> cardsIn(const std::string& text) {
    std::vector<std::string> cards;
    for (std::size_t at = 0; (at = text.find("BEGIN:VCARD", at)) != std::string::npos;) {
        const std::size_t end = text.find("END:VCARD", at);
        cards.push_back(text.substr(at, end + 9 - at));
        at = end;
    }
    return cards;
}

std::string card(const std::string& lines, const std::string& version = "3.0") {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

std::string written(const Card& c, VCardVersion version, std::string_view uid = "urn:uuid:1") {
    std::string out;
    TextOut text(out);
    writeCard(text, c, version, {uid, kRev});
    text.flush();
    return out;
}

// The content lines of a text, unfolded.
std::vector<std::string> unfolded(std::string text) {
    for (std::size_t at; (at = text.find("\r\n ")) != std::string::npos;) text.erase(at, 3);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

ContactRecord readerFields(const std::string& text) {
    const ReadBack back = readText("card.vcf", text);
    return back.contacts.empty() ? ContactRecord{} : back.contacts[0];
}

std::vector<CardProperty> without(std::vector<CardProperty> properties, const std::vector<std::string>& names) {
    std::erase_if(properties, [&](const CardProperty& p) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return p.is(n); });
    });
    return properties;
}

// Parameters as their meaning: names in upper case, each name's values
// merged, in lower case and sorted (TYPE=a;TYPE=b is TYPE=a,b).
std::vector<CardProperty> meaning(std::vector<CardProperty> properties) {
    for (CardProperty& p : properties) {
        std::vector<CardParameter> merged;
        for (CardParameter& parameter : p.parameters) {
            for (char& c : parameter.name) c = asciiUpper(c);
            for (std::string& v : parameter.values)
                for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const CardParameter& m) { return m.name == parameter.name; });
            if (same == merged.end())
                merged.push_back(std::move(parameter));
            else
                same->values.insert(same->values.end(), parameter.values.begin(), parameter.values.end());
        }
        for (CardParameter& m : merged) std::sort(m.values.begin(), m.values.end());
        std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        p.parameters = std::move(merged);
    }
    return properties;
}

const std::string kPhoneFile = "phone_export_3_0.vcf";

Card phoneCard(std::size_t which = 0) { return parseCard(cardsIn(fileText(fixturePath(kPhoneFile)))[which]); }

}  // namespace

TEST(Cards, AnUnchangedCardComesBackWithEveryPropertyAndParameter) {
    for (const std::string& text : cardsIn(fileText(fixturePath(kPhoneFile)))) {
        const Card before = parseCard(text);
        ASSERT_GT(before.properties.size(), 8u);
        Card edited = before;
        applyFields(edited, fieldsOf(before));
        EXPECT_EQ(edited, before) << "fields that did not change touch nothing";
        const Card after = parseCard(written(before, VCardVersion::V3_0, "urn:uuid:kept"));
        EXPECT_EQ(after.version, "3.0");
        EXPECT_EQ(without(after.properties, {"UID", "REV"}), without(before.properties, {"UID", "REV"}));
        const std::vector<std::string> lines = unfolded(written(before, VCardVersion::V3_0, "urn:uuid:kept"));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "UID:urn:uuid:kept"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "REV:" + std::string(kRevText)), 1);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("UID"); }),
                  1);
    }
    // Both ways through 4.0 and back, the same card again.
    const Card phone = phoneCard();
    const Card through4 = parseCard(written(parseCard(written(phone, VCardVersion::V4_0)), VCardVersion::V3_0));
    EXPECT_EQ(meaning(without(through4.properties, {"UID", "REV"})),
              meaning(without(phone.properties, {"UID", "REV"})));
}

TEST(Cards, TheFieldsOfACardAreWhatTheReaderGives) {
    std::vector<std::string> texts = {
        card("N:Berg;Anna;;;\r\nFN:Anna Berg\r\nTEL:1\r\nTEL;TYPE=cell;PREF=2:2\r\nTEL;PREF=1:3\r\n", "4.0"),
        card("FN:Anna Maria Berg\r\nADR:;;Main St 1;Town;;123 45;Land\r\n"),
        card("N:Berg;Anna,Maria;;;\r\nADR:PO 1;Flat 2;Main St\\, "
             "1;Town;Region;123;Land\r\nADR;TYPE=pref:;;Else;;;;\r\n"),
        card("N:Berg\r\nTEL;VALUE=uri:tel:+1-555-0100\r\nTEL:\r\n", "4.0"),
        card("N:;;;;\r\nFN:Only Full Name\r\n"),
        card("item1.TEL;type=HOME:1\r\nitem2.TEL;type=WORK;type=pref:2\r\nN:Lund;Per\\;Erik;;;\r\n"),
        card("N:;;;;\r\nORG:Acme Widgets Ltd;Sales\r\n"),
        card("KIND:org\r\nFN:Front Desk\r\nORG:Acme Holding Inc.\r\n", "4.0"),
        card("KIND:org\r\nFN:Globex Corporation\r\n", "4.0"),
        card("X-ABShowAs:COMPANY\r\nFN:Umbrella Group Holding\r\n"),
        card("FN:Ada King Lovelace\r\nORG:Analytical Engines\r\n"),
    };
    for (const std::string file : {"vobject_cards.vcf", "quoted_printable_2_1.vcf", "phone_export_3_0.vcf"})
        for (std::string& text : cardsIn(fileText(fixturePath(file)))) texts.push_back(std::move(text));
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Card parsed = parseCard(text);
        EXPECT_EQ(fieldsOf(parsed), readerFields(text));
    }
}

TEST(Cards, ACardWithNoPersonsNameShowsItsOrganisationWholeAsTheLastName) {
    struct Case {
        std::string lines, first, last;
    };
    const Case cases[] = {
        {"N:;;;;\r\nFN:Norrsken AB\r\nORG:Norrsken AB;Design\r\nX-ABShowAs:COMPANY\r\n", "", "Norrsken AB"},
        {"KIND:org\r\nFN:Acme Holding Inc.\r\nORG:Acme Holding Inc.\r\n", "", "Acme Holding Inc."},
        {"KIND:org\r\nFN:Front Desk\r\nORG:Acme Holding Inc.\r\n", "", "Acme Holding Inc."},
        {"ORG:Solo Trading Ltd\r\nTEL:1\r\n", "", "Solo Trading Ltd"},
        {"FN:Anna Berg\r\nORG:Acme\r\n", "Anna", "Berg"},
        {"KIND:org\r\nN:Berg;Anna;;;\r\nORG:Acme\r\n", "Anna", "Berg"},
    };
    for (const Case& c : cases) {
        const ContactRecord fields = fieldsOf(parseCard(card(c.lines, "4.0")));
        EXPECT_EQ(fields.firstname, c.first) << c.lines;
        EXPECT_EQ(fields.lastname, c.last) << c.lines;
    }
}

TEST(Cards, EditedFieldsChangeOnlyTheCardsMatchingProperties) {
    struct Case {
        const char* what;
        std::size_t card;
        std::function<void(ContactRecord&)> edit;
        std::vector<std::string> touched;  // properties that may change
        std::function<void(const Card&)> check;
    };
    const auto lines = [](const Card& c, std::string_view name) {
        std::vector<std::string> out;
        for (const std::string& l : unfolded(written(c, VCardVersion::V3_0)))
            if (l.find(name) != std::string::npos) out.push_back(l);
        return out;
    };
    const Case cases[] = {
        {"a number removed, one added, one kept",
         0,
         [](ContactRecord& f) { f.phone = "+46 70 123 45 67, +46 8 555 099 00, 0701"; },
         {"TEL", "X-ABLABEL"},
         [&](const Card& c) {
             EXPECT_EQ(lines(c, "TEL"), (std::vector<std::string>{"TEL;type=CELL;type=VOICE;type=pref:+46 70 123 45 67",
                                                                  "item1.TEL:+46 8 555 099 00", "TEL:0701"}));
             EXPECT_EQ(lines(c, "X-ABLabel").size(), 2u) << "the kept number keeps its label";
         }},
        {"the grouped number removed takes its label along",
         0,
         [](ContactRecord& f) { f.phone = "+46 70 123 45 67, +46 8 555 012 34"; },
         {"TEL", "X-ABLABEL"},
         [&](const Card& c) {
             EXPECT_EQ(lines(c, "X-ABLabel"), (std::vector<std::string>{"item5.X-ABLabel:_$!<HomePage>!$_"}));
         }},
        {"the preferred number moved from the front is no longer preferred",
         0,
         [](ContactRecord& f) { f.phone = "+46 8 555 012 34, +46 70 123 45 67, +46 8 555 099 00"; },
         {"TEL"},
         [&](const Card& c) {
             EXPECT_EQ(lines(c, "TEL"), (std::vector<std::string>{"TEL;type=HOME;type=VOICE:+46 8 555 012 34",
                                                                  "TEL;type=CELL;type=VOICE:+46 70 123 45 67",
                                                                  "item1.TEL:+46 8 555 099 00"}));
         }},
        {"the shown address changed, the other kept",
         0,
         [](ContactRecord& f) { f.address = "Ny gata 1, Umeå"; },
         {"ADR"},
         [&](const Card& c) {
             EXPECT_EQ(lines(c, "ADR;"), (std::vector<std::string>{
                                             "item3.ADR;type=HOME;type=pref:;;Ny gata 1\\, Umeå;;;;",
                                             "item4.ADR;type=WORK:;;Sveavägen 5\\, 4 tr;Stockholm;;111 57;Sweden"}));
         }},
        {"the address emptied",
         0,
         [](ContactRecord& f) { f.address.clear(); },
         {"ADR"},
         [&](const Card& c) { EXPECT_FALSE(c.first("ADR")); }},
        {"the name changed keeps N's other parts",
         0,
         [](ContactRecord& f) { f.lastname = "Holm, Berg"; },
         {"N", "FN"},
         [&](const Card& c) {
             EXPECT_EQ(c.first("N")->value, "Holm\\, Berg;Maja;Elin;;");
             EXPECT_EQ(c.first("FN")->value, "Maja Holm\\, Berg");
         }},
        {"an organisation renamed",
         1,
         [](ContactRecord& f) { f.lastname = "Nordljus AB"; },
         {"ORG", "FN"},
         [&](const Card& c) {
             EXPECT_EQ(c.first("ORG")->value, "Nordljus AB;");
             EXPECT_EQ(c.first("FN")->value, "Nordljus AB");
         }},
        {"an organisation given a person's name",
         1,
         [](ContactRecord& f) {
             f.firstname = "Sara";
             f.lastname = "Ek";
         },
         {"N", "FN"},
         [&](const Card& c) { EXPECT_EQ(c.first("ORG")->value, "Norrsken AB;"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Card before = phoneCard(c.card);
        ContactRecord fields = fieldsOf(before);
        c.edit(fields);
        Card after = before;
        applyFields(after, fields);
        EXPECT_EQ(fieldsOf(after), fields);
        EXPECT_EQ(without(after.properties, c.touched), without(before.properties, c.touched));
        c.check(after);
    }
}

TEST(Cards, EachVersionGetsItsOwnFormOfBlobsPreferencesAndNumbers) {
    struct Case {
        std::string card;
        VCardVersion version;
        std::vector<std::string> expected;  // lines of the written card
    };
    const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n";
    const Case cases[] = {
        {card("N:A\r\n" + photo), VCardVersion::V4_0, {"PHOTO:data:image/jpeg;base64,/9j/4AAQ"}},
        {card("N:A\r\n" + photo), VCardVersion::V3_0, {"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ"}},
        {card("N:A\r\nPHOTO:data:image/png;base64,iVBORw0K\r\n", "4.0"),
         VCardVersion::V3_0,
         {"PHOTO;ENCODING=b;TYPE=PNG:iVBORw0K"}},
        {card("N:A\r\nPHOTO:https://example.org/a.jpg\r\n", "4.0"),
         VCardVersion::V3_0,
         {"PHOTO;VALUE=uri:https://example.org/a.jpg"}},
        {card("N:A\r\nTEL;TYPE=CELL,pref:1\r\nEMAIL;TYPE=pref:a@b.c\r\n"),
         VCardVersion::V4_0,
         {"TEL;TYPE=CELL;PREF=1:1", "EMAIL;PREF=1:a@b.c"}},
        {card("N:A\r\nTEL;PREF=2:2\r\nTEL;TYPE=cell;PREF=1:1\r\nTEL;PREF=3:3\r\n", "4.0"),
         VCardVersion::V3_0,
         {"TEL:2", "TEL;TYPE=cell,pref:1", "TEL:3"}},
        {card("N:A\r\nTEL;VALUE=uri;TYPE=cell:tel:+1-555-0100\r\n", "4.0"),
         VCardVersion::V3_0,
         {"TEL;TYPE=cell:+1-555-0100"}},
        {card("N:A\r\nTEL;CELL;PREF:+49 170\r\nTEL;HOME;VOICE:+49 30\r\n", "2.1"),
         VCardVersion::V3_0,
         {"TEL;TYPE=cell,pref:+49 170", "TEL;TYPE=home,voice:+49 30"}},
        {card("N:A\r\nTEL;CELL;PREF:+49 170\r\n", "2.1"), VCardVersion::V4_0, {"TEL;TYPE=cell;PREF=1:+49 170"}},
        {card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Fran=E7ois;L=E9a;;;\r\n"
              "NOTE;ENCODING=QUOTED-PRINTABLE:Ligne un, =0D=0ALigne =\r\ndeux\r\n",
              "2.1"),
         VCardVersion::V4_0,
         {"N:François;Léa;;;", "NOTE:Ligne un\\, \\nLigne deux"}},
        {card("N:A\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQ\r\n SkZJRg\r\n\r\n", "2.1"),
         VCardVersion::V3_0,
         {"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg"}},
        {card("N:A\r\nUID:old\r\nREV:20200101T000000Z\r\nX-CUSTOM;X-P=\"a:b\":kept\r\n", "4.0"),
         VCardVersion::V4_0,
         {"BEGIN:VCARD", "VERSION:4.0", "N:A", "X-CUSTOM;X-P=\"a:b\":kept", "UID:urn:uuid:1",
          "REV:" + std::string(kRevText), "END:VCARD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        const std::vector<std::string> lines = unfolded(written(parseCard(c.card), c.version));
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " is missing";
        EXPECT_EQ(lines[1], c.version == VCardVersion::V4_0 ? "VERSION:4.0" : "VERSION:3.0");
    }
}

TEST(Cards, WrittenCardsAreFoldedAt75BytesWithWhatNoReaderTakesReplaced) {
    const std::string note = "NOTE:" + std::string(69, 'a') + "\\n" + std::string(40, '\\') + "\x01\xFF" +
                             std::string(200, 'x') + "\xC3\xA4" + "\r\n";
    std::string out;
    TextOut text(out);
    writeCard(text, parseCard(card("N:A\r\nFN:A\r\n" + note)), VCardVersion::V4_0, {"u", kRev});
    text.flush();
    EXPECT_EQ(text.replaced(), 2u);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 76u) << line;  // with its CR
        EXPECT_NE(line.substr(0, line.size() - 1).back(), '\\') << "an escape cut by a fold: " << line;
    }
    const std::vector<std::string> back = unfolded(out);
    const std::string expected = "NOTE:" + std::string(69, 'a') + "\\n" + std::string(40, '\\') +
                                 "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(200, 'x') + "\xC3\xA4";
    EXPECT_NE(std::find(back.begin(), back.end(), expected), back.end());
    EXPECT_EQ(errorOf([] { parseCard("BEGIN:VCARD\r\nN:A\r\n"); }), "line 2: the card ends without END:VCARD.");
    EXPECT_EQ(errorOf([] { parseCard("N:A\r\n"); }), "line 1: BEGIN:VCARD expected.");
    EXPECT_EQ(errorOf([] { parseCard("BEGIN:VCARD\r\nN\r\nEND:VCARD\r\n"); }), "line 2: a card line without ':'.");
}

TEST(Cards, AStoredCardFollowsTheRowsFieldsInItsOwnVersion) {
    const std::string phone = cardsIn(fileText(fixturePath(kPhoneFile)))[0];
    const std::string version21 = cardsIn(fileText(fixturePath("quoted_printable_2_1.vcf")))[0];
    const std::pair<std::string, std::string_view> cases[] = {
        {"", "VERSION:4.0"},
        {phone, "VERSION:3.0"},
        {version21, "VERSION:3.0"},
        {card("FN:A B\r\nTEL;PREF=1:1\r\n", "4.0"), "VERSION:4.0"}};
    const ContactRecord fields{"Ny", "Namn", "Gatan 2", "+46 70 123 45 67, 0701"};
    for (const auto& [stored, version] : cases) {
        SCOPED_TRACE(stored);
        const std::string text = followedCard(stored, fields, {"urn:uuid:row-7", kRev});
        const std::vector<std::string> lines = unfolded(text);
        EXPECT_EQ(lines[1], version);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "UID:urn:uuid:row-7"), 1);
        EXPECT_EQ(fieldsOf(parseCard(text)), fields);
        EXPECT_EQ(readerFields(text), fields);
    }
    EXPECT_NE(followedCard(phone, fields, {"u", kRev}).find("X-ABLabel"), std::string::npos);
    EXPECT_EQ(errorOf([&] {
                  followedCard("BEGIN:VCARD\r\nN:A\r\n", fields, {"u", kRev});
              }),
              "line 2: the card ends without END:VCARD.");
}

TEST(Cards, RevisionTimesAreWrittenInUtc) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "19700101T000000Z"},
        {kRev, kRevText},
        {kRev + 999, kRevText},
        {951825599000, "20000229T115959Z"},
        {-1, "19691231T235959Z"},
        {4102444800000, "21000101T000000Z"},
        {1709251199000, "20240229T235959Z"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(revText(ms), text) << ms;
}

TEST(Cards, AnExportWritesEachContactWithItsIdentityAndItsCardFollowingTheFields) {
    const std::string stored = cardsIn(fileText(fixturePath(kPhoneFile)))[0];
    const ContactRecord plain{"Anna", "Berg", "Main St 1", "1, 2, 3"};
    ContactRecord edited = fieldsOf(parseCard(stored));
    edited.phone = "+46 70 123 45 67, 0701";
    std::string out, csv;
    ContactWriter writer(ContactFileKind::VCard, VCardVersion::V4_0, [&](std::string_view b) { out += b; });
    writer.write(ExportedContact{plain, "urn:uuid:a", kRev});
    writer.write(ExportedContact{edited, "urn:uuid:b", kRev, stored});
    writer.write(ExportedContact{plain, "urn:uuid:c", kRev, "BEGIN:VCARD\r\nbroken"});
    writer.finish();
    EXPECT_EQ(writer.unreadCards(), 1u);
    const std::vector<std::string> cards = cardsIn(out);
    ASSERT_EQ(cards.size(), 3u);
    for (const std::string& c : {cards[0], cards[2]}) {
        const std::vector<std::string> lines = unfolded(c);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("TEL:"); }),
                  3);
        EXPECT_EQ(lines[lines.size() - 2], "REV:" + std::string(kRevText));
        EXPECT_EQ(readerFields(c), plain);
    }
    EXPECT_EQ(readerFields(cards[1]), edited);
    EXPECT_NE(cards[1].find("PHOTO:data:image/jpeg;base64,/9j/"), std::string::npos);
    EXPECT_NE(cards[1].find("UID:urn:uuid:b"), std::string::npos);

    ContactWriter table(ContactFileKind::Csv, VCardVersion::V4_0, [&](std::string_view b) { csv += b; });
    table.write(ExportedContact{plain, "urn:uuid:a", kRev, stored});
    table.finish();
    EXPECT_EQ(csv, csvText({plain}));
}

namespace {

struct StoredCase {
    std::string card;
    bool copied;  // goes out line by line, in both versions unless noted
    bool copiedAs3 = true;
};

// Both ways of writing a stored card that shows the row's fields: line by
// line, and read whole into a Card; what each wrote, read back.
struct BothWays {
    bool copied = false;
    std::string fast, slow;
    std::size_t fastReplaced = 0, slowReplaced = 0;
};

BothWays bothWays(const std::string& stored, const ContactView& fields, VCardVersion version) {
    BothWays both;
    TextOut fast(both.fast), slow(both.slow);
    StoredCardWriter writer;
    both.copied = writer.write(fast, stored, fields, version, {"urn:uuid:7", kRev});
    writeCard(slow, parseCard(stored), version, {"urn:uuid:7", kRev});
    fast.flush();
    slow.flush();
    both.fastReplaced = fast.replaced();
    both.slowReplaced = slow.replaced();
    return both;
}

}  // namespace

TEST(Cards, AStoredCardShowingItsRowGoesOutLineByLineAsTheWholeCardWouldBeWritten) {
    const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(300, 'A') + "\r\n";
    std::vector<StoredCase> cases = {
        {card("N:Berg;Anna;;;\r\nFN:Anna Berg\r\nitem1.TEL;type=HOME:1\r\nitem1.X-ABLabel:Home\r\n"
              "item2.TEL;type=WORK;type=pref:2\r\nitem2.X-ABLabel:_$!<Work>!$_\r\n"),
         true},
        {card("N:Berg;Anna;;;\r\nFN:Anna Berg\r\nADR;TYPE=work:;;Else 2;;;;\r\nADR;TYPE=HOME,pref:;;Main 1;Town;;1;\r\n"
              "ADR;PREF=1:;;Third;;;;\r\n",
              "4.0"),
         true, false},
        {card("FN:Anna Maria Berg\r\nTEL;PREF=2:2\r\nTEL;TYPE=cell;PREF=1:1\r\nX-A;X-P=\"a:b\":kept\r\n", "4.0"), true,
         false},
        {card("N:;;;;\r\nFN:Norrsken AB\r\nORG:Norrsken AB;Design\r\nX-ABShowAs:COMPANY\r\nKIND:org\r\n"), true},
        {card("N:A;B;;;\r\nFN:B A\r\nTEL;VALUE=uri:tel:+1-555-0100\r\n" + photo +
                  "PHOTO:https://example.org/a.jpg\r\nNOTE:" + std::string(200, 'x') + "\\, \xC3\xA4\x01\r\n",
              "4.0"),
         true},
        // LF line ends, a blank line before a line starting with a blank, a
        // fold inside a value, a UID and REV of its own.
        {"BEGIN:VCARD\nVERSION:3.0\nN:Berg;Anna\nFN:Anna\n  Berg\nX-NOTE:one\n\ttwo\nUID:old\nREV:1\n\n NOTE:x\n"
         "END:VCARD\n",
         true},
        {card("N:Berg;Anna;;;\r\nTEL:1\r\n"), false},  // no FN: the whole card gains one
        {card("N:A;B;;;\r\nFN:B A\r\nN;CHARSET=ISO-8859-1:Fran\xE7"
              "ois;L\xE9"
              "a;;;\r\n"),
         true},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nFN:B A\r\n", false},  // no END
    };
    for (const std::string file : {"vobject_cards.vcf", "phone_export_3_0.vcf"})
        for (std::string& text : cardsIn(fileText(fixturePath(file)))) {
            const bool named = parseCard(text).first("FN");
            cases.push_back({std::move(text), named});
        }
    for (std::string& text : cardsIn(fileText(fixturePath("quoted_printable_2_1.vcf"))))
        cases.push_back({std::move(text), false});
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.card);
        ContactRecord fields;
        try {
            fields = fieldsOf(parseCard(c.card));
        } catch (const EDatabaseError&) {
            std::string out;
            TextOut text(out);
            EXPECT_FALSE(StoredCardWriter().write(text, c.card, fields, VCardVersion::V4_0, {"u", kRev}));
            continue;
        }
        for (const VCardVersion version : {VCardVersion::V3_0, VCardVersion::V4_0}) {
            SCOPED_TRACE(version == VCardVersion::V3_0 ? "as 3.0" : "as 4.0");
            const BothWays both = bothWays(c.card, fields, version);
            EXPECT_EQ(both.copied, c.copied && (c.copiedAs3 || version == VCardVersion::V4_0));
            if (!both.copied) {
                EXPECT_EQ(both.fast, "") << "a card left to the whole card's writer is not written twice";
                continue;
            }
            EXPECT_EQ(parseCard(both.fast), parseCard(both.slow));
            EXPECT_EQ(both.fastReplaced, both.slowReplaced);
            std::istringstream lines(both.fast);
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 76u) << line;  // with its CR
        }
    }
}

TEST(Cards, AStoredCardWhoseRowChangedIsLeftToTheWholeCardsWriter) {
    const std::string stored = cardsIn(fileText(fixturePath(kPhoneFile)))[0];
    const ContactRecord shown = fieldsOf(parseCard(stored));
    const std::function<void(ContactRecord&)> edits[] = {
        [](ContactRecord& f) { f.firstname += "x"; },
        [](ContactRecord& f) { f.lastname = "Lindkvist"; },
        [](ContactRecord& f) { f.address = "Sveavägen 5, 4 tr, Stockholm, 111 57, Sweden"; },
        [](ContactRecord& f) { f.phone += " "; },
        [](ContactRecord& f) { f.phone = "+46 8 555 012 34, +46 70 123 45 67, +46 8 555 099 00"; },
    };
    for (const auto& edit : edits) {
        ContactRecord fields = shown;
        edit(fields);
        ASSERT_NE(fields, shown);
        std::string out, whole;
        ContactWriter writer(ContactFileKind::VCard, VCardVersion::V4_0, [&](std::string_view b) { out += b; });
        writer.write(ExportedContact{fields, "urn:uuid:e", kRev, stored});
        writer.finish();
        Card card = parseCard(stored);
        applyFields(card, fields);
        TextOut text(whole);
        writeCard(text, card, VCardVersion::V4_0, {"urn:uuid:e", kRev});
        text.flush();
        EXPECT_EQ(out, whole);
        EXPECT_EQ(fieldsOf(parseCard(out)), fields);
    }
}

namespace {

std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("card-tests-" + std::to_string(getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The stored cards of the phone's file exported as an export would.
std::string exported(VCardVersion version) {
    std::string out;
    ContactWriter writer(ContactFileKind::VCard, version, [&](std::string_view b) { out += b; });
    int n = 0;
    for (const std::string& stored : cardsIn(fileText(fixturePath(kPhoneFile)))) {
        const ContactRecord fields = fieldsOf(parseCard(stored));
        const std::string uid = "urn:uuid:" + std::to_string(++n);
        writer.write(ExportedContact{fields, uid, kRev, stored});
    }
    writer.finish();
    return out;
}

std::string vobjectView(const fs::path& file) {
    return output(std::string(DEBIAN_PYTHON3) + " " + fixturePath("card_properties_with_vobject.py") + " " +
                  file.string());
}

}  // namespace

TEST(Cards, VobjectReadsEveryNumberAddressMailAndPhotoOfAnExportedCard) {
    const std::string original = vobjectView(fixturePath(kPhoneFile));
    ASSERT_NE(original.find("[\"+46 8 555 099 00\", []]"), std::string::npos) << original;
    TempDir dir;
    for (const VCardVersion version : {VCardVersion::V3_0, VCardVersion::V4_0}) {
        const fs::path file = dir.path / "out.vcf";
        std::ofstream(file, std::ios::binary) << exported(version);
        EXPECT_EQ(vobjectView(file), original) << (version == VCardVersion::V3_0 ? "3.0" : "4.0");
    }
}

TEST(Cards, KhardListsEveryExportedCard) {
    TempDir dir;
    const fs::path book = dir.path / "book";
    fs::create_directories(book);
    std::ofstream(dir.path / "khard.conf") << "[addressbooks]\n[[export]]\npath = " << book.string() << "\n";
    const std::vector<ContactRecord> plain = {{"Ola", "Nordmann", "Gate 1", "1, 2"}, {"", "Solo", "", ""}};
    for (const VCardVersion version : {VCardVersion::V3_0, VCardVersion::V4_0}) {
        fs::remove_all(book);
        fs::create_directories(book);
        std::string text = exported(version);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ContactWriter writer(ContactFileKind::VCard, version, [&](std::string_view b) { text += b; });
            writer.write(ExportedContact{plain[i], "urn:uuid:plain-" + std::to_string(i), kRev});
            writer.finish();
        }
        const std::vector<std::string> cards = cardsIn(text);
        for (std::size_t i = 0; i < cards.size(); ++i)
            std::ofstream(book / (std::to_string(i) + ".vcf"), std::ios::binary) << cards[i] << "\r\n";
        const std::string listed = output("XDG_CONFIG_HOME=" + dir.path.string() + " HOME=" + dir.path.string() +
                                          " /usr/bin/khard -c " + (dir.path / "khard.conf").string() + " list 2>&1");
        for (const std::string name : {"Maja", "Lindqvist", "Norrsken AB", "Ola", "Nordmann", "Solo"})
            EXPECT_NE(listed.find(name), std::string::npos) << name << " not listed:\n" << listed;
        EXPECT_EQ(listed.find("rror"), std::string::npos) << listed;
    }
}
