// Attachments kept beside a file's rows: stored with the rows or later, one
// key per row, gone with their row whoever deletes it, and all or none.
#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCards = "Table1_cards";

const std::vector<Contact> kThree = {
    {"Ann", "Lee", "1 Elm St", "555-1"}, {"Bob", "Stone", "2 Oak Rd", "555-2"}, {"Cy", "Moor", "3 Ash Ln", "555-3"}};

struct Fixture {
    Fixture() { createContacts(file, kThree); }
    std::vector<std::string> cards() { return RawDb(file).rows("SELECT * FROM Table1_cards ORDER BY row_id"); }
    TempFolder folder;
    fs::path file = folder.path() / "Database1.mdb";
};

struct Opened : ContactTable {
    explicit Opened(const fs::path& file, const std::string& extra = "")
        : ContactTable(connectionStringFor(file, extra), {.busyTimeoutMs = 100, .attachments = kCards}) {}
};

RowAttachment card(const std::string& key, const std::string& body = "BODY") { return {key, body, 1700000000000}; }

}  // namespace

TEST(Attachments, StoredBesideTheRowsReadBackAndGoneWithTheirRowWhoeverDeletesIt) {
    Fixture f;
    Opened o(f.file);
    ASSERT_TRUE(o.table.HasAttachments());
    EXPECT_FALSE(o.table.Attachment(1));  // none until the first is stored
    o.table.StoreAttachments({{1, card("urn:uuid:a", "BEGIN:VCARD\r\nX-\xF0\x9F\x98\x80:1\r\nEND:VCARD\r\n")},
                              {2, card("urn:uuid:b")},
                              {3, card("urn:uuid:c")}});
    EXPECT_EQ(o.table.Attachment(1)->body, "BEGIN:VCARD\r\nX-\xF0\x9F\x98\x80:1\r\nEND:VCARD\r\n");
    o.table.StoreAttachments({{2, card("urn:uuid:b", "NEW")}});  // replaces
    std::vector<std::string> seen;
    o.table.ForEachAttachment([&](std::int64_t id, const RowAttachment& a) {
        seen.push_back(std::to_string(id) + a.key + a.body);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1urn:uuid:a" + o.table.Attachment(1)->body, "2urn:uuid:bNEW",
                                              "3urn:uuid:cBODY"}));

    o.table.MoveTo(0);
    o.table.Delete();                                       // ours
    RawDb(f.file).exec("DELETE FROM Table1 WHERE ID = 3");  // another program's
    EXPECT_EQ(RawDb(f.file).rows("SELECT row_id FROM Table1_cards"), std::vector<std::string>{"2"});
    // An ID used again by another program's new row does not inherit a card.
    RawDb(f.file).exec("INSERT INTO Table1 (ID, firstname) VALUES (3, 'New')");
    EXPECT_FALSE(o.table.Attachment(3));
}

TEST(Attachments, AKeyAnotherRowHasIsRefusedAndNothingOfTheStoreIsKept) {
    Fixture f;
    Opened o(f.file);
    o.table.StoreAttachments({{1, card("urn:uuid:a")}});
    const auto before = f.cards();
    EXPECT_EQ(errorOf([&] {
                  o.table.StoreAttachments({{2, card("urn:uuid:b")}, {3, card("urn:uuid:a")}});
              }),
              "ADOTable1: Cannot store the change: 'urn:uuid:a' in '" + fs::absolute(f.file).string() +
                  "' belongs to another row already; nothing was stored.");
    EXPECT_EQ(f.cards(), before);
    // A store for a row that is gone keeps nothing for it.
    o.table.StoreAttachments({{99, card("urn:uuid:z")}});
    EXPECT_EQ(f.cards(), before);
}

TEST(Attachments, RowsAndTheirAttachmentsAreStoredTogetherOrNotAtAll) {
    Fixture f;
    const std::string rowsBefore = fileRowsOf(f.file);
    Opened o(f.file);
    o.table.StoreAttachments({{1, card("urn:uuid:a")}});
    const auto cardsBefore = f.cards();
    RowBatch rows = RowBatch::of(
        {{std::nullopt, "D", "", "", ""}, {std::nullopt, "E", "", "", ""}, {std::nullopt, "F", "", "", ""}});
    // The third takes a key the file has: neither rows nor attachments stay.
    EXPECT_NE(errorOf([&] {
                  o.table.InsertRecordsWith(rows, {card("urn:uuid:d"), card("urn:uuid:e"), card("urn:uuid:a")});
              }).find("belongs to another row already"),
              std::string::npos);
    EXPECT_EQ(fileRowsOf(f.file), rowsBefore);
    EXPECT_EQ(f.cards(), cardsBefore);
    EXPECT_EQ(o.table.RecordCount(), 3);

    // An empty key stores the row without one.
    ASSERT_TRUE(o.table.InsertRecordsWith(rows, {card("urn:uuid:d"), RowAttachment{}, card("urn:uuid:f")}));
    EXPECT_EQ(RawDb(f.file).rows("SELECT row_id || key FROM Table1_cards ORDER BY row_id"),
              (std::vector<std::string>{"1urn:uuid:a", "4urn:uuid:d", "6urn:uuid:f"}));
}

TEST(Attachments, WithoutATableForThemReadsFindNoneAndStoresSayWhy) {
    Fixture f;
    {
        // Someone else's table of that name is left alone.
        RawDb(f.file).exec("CREATE TABLE Table1_cards (a, b)");
        Opened o(f.file);
        EXPECT_FALSE(o.table.Attachment(1));
        EXPECT_NE(errorOf([&] {
                      o.table.StoreAttachments({{1, card("k")}});
                  }).find("was made by another program for something else; nothing was stored."),
                  std::string::npos);
        RawDb(f.file).exec("DROP TABLE Table1_cards");
    }
    Opened o(f.file, ";Mode=Read");
    EXPECT_FALSE(o.table.HasAttachments());
    EXPECT_FALSE(o.table.Attachment(1));
    EXPECT_NE(errorOf([&] { o.table.StoreAttachments({{1, card("k")}}); }), "(no error)");
}
