// What is kept beside each row on a real server (the setup script's
// Table1_cards): stored and read by members of the group role, removed with
// its row, stored with new rows all or none, rows removed all or none, and a
// server set up before the table existed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ContactTable.h"
#include "DataError.h"
#include "ErrorOf.h"
#include "ServerTest.h"
#include "StorageGateway.h"

using pgtest::ServerTest;

namespace {

constexpr const char* kCards = "Table1_cards";

RowAttachment card(const std::string& key, const std::string& body = "BEGIN:VCARD", std::int64_t ms = 1) {
    return {key, body, ms};
}

RowValues contact(const std::string& first) { return {std::nullopt, first, "Lee", std::nullopt, std::nullopt}; }

class Attachments : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server().createContacts(
            {{"Ann", "Lee", "1 Road", "555"}, {"Bo", "Ng", std::nullopt, "556"}, {"Cy", {}, {}, {}}});
        server().exec(
            "DROP ROLE IF EXISTS ann; CREATE ROLE ann LOGIN; GRANT contact_book_users TO ann;"
            "INSERT INTO \"Table1_cards\" VALUES (1, 'uid-1', 'card of Ann', 100)");
    }

    std::string asAnn() {
        return "Provider=PostgreSQL;Host=" + server().socketDir() + ";Port=" + std::to_string(server().port()) +
               ";Database=" + server().database() + ";User=ann";
    }

    // The contact table opened as the program opens it, with its cards.
    std::unique_ptr<ContactTable> open(const std::string& connectionString) {
        auto t = std::make_unique<ContactTable>(connectionString, ContactTable::Options{.open = false});
        t->table.setAttachmentTable(kCards);
        t->open();
        return t;
    }

    // A gateway of its own on the table, for what the table component does not offer.
    std::unique_ptr<StorageGateway> gateway(ContactTable& t) {
        return t.connection.Engine().openTable({.component = "ADOTable2",
                                                .table = "Table1",
                                                .requiredFields = {},
                                                .wholeTableAtOnce = true,
                                                .attachments = kCards,
                                                .loaded = {}});
    }

    std::vector<std::string> cards() {
        return server().rows("SELECT row_id, key, body, changed_ms FROM \"Table1_cards\" ORDER BY row_id");
    }
    std::vector<std::string> contacts() { return server().rows("SELECT \"ID\", firstname FROM \"Table1\" ORDER BY 1"); }
};

TEST_F(Attachments, AMemberOfTheGroupRoleReadsStoresAndReplacesThem) {
    auto ann = open(asAnn());
    TADOTable& t = ann->table;
    ASSERT_TRUE(t.HasAttachments());
    EXPECT_EQ(t.Attachment(1), card("uid-1", "card of Ann", 100));
    EXPECT_EQ(t.Attachment(2), std::nullopt);
    // Quotes, backslashes, braces and commas travel as they are.
    const std::string odd = "N:Lee;Ann\\, \"Jr\"\r\n{PHOTO}: é";
    t.StoreAttachments({{1, card("uid-1", "replaced", 200)}, {2, card("uid-\"2\"", odd, 300)}});
    EXPECT_EQ(cards(), (std::vector<std::string>{"1|uid-1|replaced|200", "2|uid-\"2\"|" + odd + "|300"}));
    EXPECT_EQ(t.Attachment(2), card("uid-\"2\"", odd, 300));
}

TEST_F(Attachments, StoringIsRefusedWholeForAKeyAnotherRowHasOrARowThatIsGone) {
    auto ann = open(asAnn());
    TADOTable& t = ann->table;
    struct Case {
        const char* name;
        const char* meanwhile;  // SQL run first, or nullptr
        std::vector<std::pair<std::int64_t, RowAttachment>> items;
        std::string says;
    };
    const std::vector<Case> cases{
        {"key of another row on the server",
         nullptr,
         {{2, card("uid-2")}, {3, card("uid-1")}},
         "ADOTable1: The key 'uid-1' given to row 3 is already row 1's in table 'Table1_cards' on the PostgreSQL "
         "server '"},
        {"one key for two rows",
         nullptr,
         {{1, card("same")}, {2, card("same")}},
         "ADOTable1: Rows 1 and 2 were given the same key 'same' in table 'Table1_cards' on the PostgreSQL server '"},
        {"row deleted by another user",
         "DELETE FROM \"Table1\" WHERE \"ID\" = 3",
         {{2, card("uid-2")}, {3, card("uid-3")}},
         "ADOTable1: Row 3 is not in table 'Table1' on the PostgreSQL server '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.meanwhile) server().exec(c.meanwhile);
        const std::string error = errorOf([&] { t.StoreAttachments(c.items); });
        EXPECT_EQ(error.rfind(c.says, 0), 0U) << error;
        EXPECT_NE(error.find("nothing was stored"), std::string::npos) << error;
        EXPECT_EQ(cards(), (std::vector<std::string>{"1|uid-1|card of Ann|100"}));
    }
}

TEST_F(Attachments, OneGoesWithItsRow) {
    server().exec("INSERT INTO \"Table1_cards\" VALUES (2, 'uid-2', 'card of Bo', 1)");
    auto ann = open(asAnn());
    TADOTable& t = ann->table;
    t.First();
    t.Delete();
    EXPECT_EQ(cards(), (std::vector<std::string>{"2|uid-2|card of Bo|1"}));
    EXPECT_EQ(t.Attachment(1), std::nullopt);
}

TEST_F(Attachments, NewRowsAndTheirCardsAreStoredAllOrNone) {
    auto ann = open(asAnn());
    TADOTable& t = ann->table;
    const auto rows = RowBatch::of({contact("Di"), contact("Ed"), contact("Fay")});
    // The third card's key is row 1's: found once the rows are in, it takes them back out.
    const std::string error = errorOf([&] {
        t.InsertRecordsWith(rows, {card("uid-di"), card("uid-ed"), card("uid-1")});
    });
    EXPECT_NE(error.find("The key 'uid-1' given to row 6 is already row 1's"), std::string::npos) << error;
    EXPECT_EQ(contacts(), (std::vector<std::string>{"1|Ann", "2|Bo", "3|Cy"}));
    EXPECT_EQ(cards(), (std::vector<std::string>{"1|uid-1|card of Ann|100"}));
    EXPECT_EQ(t.RecordCount(), 3);

    // An empty key: that row has none.
    ASSERT_TRUE(t.InsertRecordsWith(rows, {card("uid-di", "Di", 5), card(""), card("uid-fay", "Fay", 6)}));
    EXPECT_EQ(contacts(), (std::vector<std::string>{"1|Ann", "2|Bo", "3|Cy", "7|Di", "8|Ed", "9|Fay"}));
    EXPECT_EQ(cards(), (std::vector<std::string>{"1|uid-1|card of Ann|100", "7|uid-di|Di|5", "9|uid-fay|Fay|6"}));
    EXPECT_EQ(t.RecordCount(), 6);
}

TEST_F(Attachments, RemovingRowsIsRefusedWholeWhenAnotherUserChangedOrDeletedOne) {
    server().exec("INSERT INTO \"Table1_cards\" VALUES (2, 'uid-2', 'card of Bo', 1)");
    auto ann = open(asAnn());
    auto rows = gateway(*ann);
    struct Case {
        const char* meanwhile;
        const char* says;
    };
    const std::vector<Case> cases{
        {"UPDATE \"Table1\" SET phone = '999' WHERE \"ID\" = 2", "was changed by another user"},
        {"DELETE FROM \"Table1\" WHERE \"ID\" = 3", "was deleted by another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        server().exec(c.meanwhile);
        const auto left = contacts();
        const std::string error = errorOf([&] { rows->removeAll({0, 1, 2}, {}); });
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(contacts(), left);
        EXPECT_EQ(cards().size(), 2U);
        rows->takeChanges(-1);
    }
    // Taken in, what is left goes, cards and all.
    std::vector<std::int32_t> live;
    for (std::int32_t row = 0; row < rows->snapshot().rowCount(); ++row)
        if (rows->snapshot().live(row)) live.push_back(row);
    ASSERT_EQ(live.size(), 2U);
    EXPECT_TRUE(rows->removeAll(live, {}));
    EXPECT_EQ(contacts(), std::vector<std::string>{});
    EXPECT_EQ(cards(), std::vector<std::string>{});
    EXPECT_EQ(rows->rowOfId(1), -1);
}

TEST_F(Attachments, ManyRowsAreRemovedAllOrNone) {
    // Values an array of texts must carry as they are, NULLs among them.
    server().exec(
        "INSERT INTO \"Table1\" (firstname) SELECT 'many' FROM generate_series(1, 1500);"
        "UPDATE \"Table1\" SET address = 'a \"quoted\" \\ {brace}, NULL, é' WHERE \"ID\" % 100 = 0");
    auto ann = open(asAnn());
    auto rows = gateway(*ann);
    std::vector<std::int32_t> all;
    for (std::int32_t row = 0; row < rows->snapshot().rowCount(); ++row) all.push_back(row);
    struct Case {
        const char* name;
        const char* meanwhile;  // SQL run first, or nullptr
        bool cancel;
        std::string says;
    };
    const std::vector<Case> cases{
        {"cancelled", nullptr, true, "(no error)"},
        {"a row in the last statement changed", "UPDATE \"Table1\" SET phone = 'new' WHERE \"ID\" = 1400", false,
         "ADOTable2: The row was changed by another user of the PostgreSQL server '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.meanwhile) server().exec(c.meanwhile);
        std::size_t asked = 0;
        bool removed = false;
        const std::string error = errorOf([&] {
            removed = rows->removeAll(all, [&](std::size_t done) {
                asked = done;
                return !c.cancel;
            });
        });
        EXPECT_EQ(error.rfind(c.says, 0), 0U) << error;
        EXPECT_FALSE(removed);
        EXPECT_EQ(asked, 1000U);
        EXPECT_EQ(server().rows("SELECT count(*) FROM \"Table1\""), std::vector<std::string>{"1503"});
        EXPECT_EQ(cards().size(), 1U);
        EXPECT_EQ(rows->rowOfId(1), 0);
        rows->takeChanges(-1);
    }
    EXPECT_TRUE(rows->removeAll(all, {}));
    EXPECT_EQ(contacts(), std::vector<std::string>{});
    EXPECT_EQ(cards(), std::vector<std::string>{});
    EXPECT_EQ(rows->rowOfId(1500), -1);
}

TEST_F(Attachments, EveryOneIsVisitedInIdOrderUntilTheVisitStops) {
    // More than one fetch's worth, stored out of order.
    server().exec(
        "INSERT INTO \"Table1\" (firstname) SELECT 'many' FROM generate_series(1, 2500);"
        "INSERT INTO \"Table1_cards\" SELECT \"ID\", 'uid-' || \"ID\", 'card ' || \"ID\", \"ID\" FROM \"Table1\" "
        "WHERE \"ID\" > 1 ORDER BY \"ID\" DESC");
    auto ann = open(asAnn());
    TADOTable& t = ann->table;
    std::int64_t last = 0, count = 0;
    bool matches = true;
    t.ForEachAttachment([&](std::int64_t id, const RowAttachment& a) {
        matches = matches && id > last &&
                  (id == 1 || a == card("uid-" + std::to_string(id), "card " + std::to_string(id), id));
        last = id;
        ++count;
        return true;
    });
    EXPECT_TRUE(matches);
    EXPECT_EQ(count, 2503);
    EXPECT_EQ(last, 2503);
    count = 0;
    t.ForEachAttachment([&](std::int64_t, const RowAttachment&) { return ++count < 1500; });
    EXPECT_EQ(count, 1500);
    // The walk's transaction is over: writes go on.
    t.StoreAttachments({{1, card("uid-1", "after", 2)}});
    EXPECT_EQ(t.Attachment(1), card("uid-1", "after", 2));
}

TEST_F(Attachments, AServerWithoutTheTableOrTheRightToWriteItReadsNoneOrRefusesStores) {
    struct Case {
        const char* setUp;
        bool readable;
        std::string says;
    };
    const std::vector<Case> cases{
        {"DROP TABLE \"Table1_cards\"", false, "ADOTable1: Table 'Table1_cards' not found on the PostgreSQL server '"},
        {"REVOKE INSERT, UPDATE ON \"Table1_cards\" FROM contact_book_users", true,
         "ADOTable1: User 'ann' may not write table 'Table1_cards' on the PostgreSQL server '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setUp);
        SetUp();
        server().exec(c.setUp);
        auto ann = open(asAnn());
        TADOTable& t = ann->table;
        EXPECT_EQ(t.HasAttachments(), c.readable);
        EXPECT_EQ(t.Attachment(1).has_value(), c.readable);
        int visited = 0;
        t.ForEachAttachment([&](std::int64_t, const RowAttachment&) { return ++visited > 0; });
        EXPECT_EQ(visited, c.readable ? 1 : 0);
        for (const auto& store : std::vector<std::function<void()>>{
                 [&] {
                     t.StoreAttachments({{2, card("uid-2")}});
                 },
                 [&] { t.InsertRecordsWith(RowBatch::of({contact("Di")}), {card("uid-di")}); }}) {
            const std::string error = errorOf(store);
            EXPECT_EQ(error.rfind(c.says, 0), 0U) << error;
            EXPECT_NE(error.find("nothing was stored"), std::string::npos) << error;
        }
        EXPECT_EQ(contacts(), (std::vector<std::string>{"1|Ann", "2|Bo", "3|Cy"}));
        // Rows alone are stored as ever.
        EXPECT_TRUE(t.InsertRecordsWith(RowBatch::of({contact("Di")}), {card("")}));
    }
}

}  // namespace
