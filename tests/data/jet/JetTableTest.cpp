// A Jet file through the data layer's table, as the contact book uses it:
// read-only until the user agrees to convert it, and never overwriting a
// row another program changed meanwhile.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "ContactTable.h"
#include "DataError.h"
#include "JetFixtures.h"
#include "PostedWork.h"
#include "RecordedWaits.h"
#include "RawDb.h"
#include "StorageGateway.h"

using namespace jetfixture;

namespace {

class JetTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_.path().toStdString() + "/Database1.mdb";
        saveFile(file_, writeJet4({contactsTable(sampleContacts())}));
        original_ = fileBytes(file_);
    }
    void open(const std::string& extra = "") {
        contacts_.emplace("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file_.string() + extra);
    }
    std::string failureOf(const std::function<void()>& write) {
        try {
            write();
        } catch (const EDatabaseError& e) {
            return e.what();
        }
        return "";
    }
    void editFirstRow(const std::string& phone) {
        contacts_->table.MoveTo(0);
        contacts_->table.Edit();
        contacts_->table.FieldByName("phone").setAsString(phone);
        contacts_->table.Post();
    }

    QTemporaryDir dir_;
    std::filesystem::path file_;
    std::vector<std::uint8_t> original_;
    RecordedWaits waits_;  // asks the test's questions
    std::optional<ContactTable> contacts_;
    int asked_ = 0;
};

}  // namespace

TEST_F(JetTableTest, WritesAreRefusedUntilTheUserAgrees) {
    open();
    EXPECT_EQ(contacts_->table.RecordCount(), static_cast<int>(sampleContacts().size()));
    EXPECT_TRUE(contacts_->connection.Engine().convertsBeforeWriting());

    // No answer and a no: refused, nothing changes.
    EXPECT_NE(failureOf([&] {
                  contacts_->table.InsertRecord({std::nullopt, "A", "B", "C", "D"});
              }).find("was not converted"),
              std::string::npos);
    waits_.reply = [&](const std::string&) { return ++asked_, false; };
    EXPECT_NE(failureOf([&] { editFirstRow("1"); }).find("was not converted"), std::string::npos);
    EXPECT_NE(failureOf([&] { contacts_->table.Delete(); }).find("was not converted"), std::string::npos);
    EXPECT_EQ(asked_, 2);
    EXPECT_EQ(fileBytes(file_), original_);
    EXPECT_EQ(contacts_->table.RecordCount(), static_cast<int>(sampleContacts().size()));

    waits_.reply = [&](const std::string&) { return ++asked_, true; };
    contacts_->table.InsertRecord({std::nullopt, "New", "Row", "", ""});
    editFirstRow("555-9999");
    EXPECT_EQ(asked_, 3);  // asked once more, then converted
    EXPECT_FALSE(contacts_->connection.Engine().convertsBeforeWriting());
    RawDb db(file_);
    const auto last = sampleContacts().size();
    EXPECT_EQ(db.scalar("SELECT firstname FROM Table1 WHERE ID = " + std::to_string(last + 1)), "New");
    EXPECT_EQ(db.scalar("SELECT phone FROM Table1 WHERE ID = 1"), "555-9999");
    EXPECT_EQ(fileBytes(dir_.path().toStdString() + "/Database1.jet-backup.mdb"), original_);
}

// A Jet file keeps nothing beside its rows; once converted, the contacts'
// cards are kept in the converted file, stored with the rows they go with.
TEST_F(JetTableTest, TheConvertedFileKeepsCardsBesideItsRows) {
    contacts_.emplace("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file_.string(),
                      ContactTable::Options{.attachments = "Table1_cards"});
    TADOTable& table = contacts_->table;
    EXPECT_FALSE(table.Attachment(1));
    waits_.reply = [&](const std::string&) { return ++asked_, true; };
    const RowAttachment card{"urn:uuid:jet-1", "BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE:kept\r\nEND:VCARD\r\n", 7};
    ASSERT_TRUE(table.InsertRecordsWith(RowBatch::of({{std::nullopt, "New", "Row", "", ""}}), {card}));
    EXPECT_EQ(asked_, 1);
    EXPECT_TRUE(table.HasAttachments());
    const std::int64_t id = table.RowId(table.RecordCount() - 1);
    EXPECT_EQ(table.Attachment(id), card);
    EXPECT_EQ(RawDb(file_).scalar("SELECT key || ' ' || row_id FROM Table1_cards"),
              "urn:uuid:jet-1 " + std::to_string(id));
}

TEST_F(JetTableTest, ReadOnlyModeNeverAsks) {
    open(";Mode=Read");
    waits_.reply = [&](const std::string&) { return ++asked_, true; };
    EXPECT_NE(failureOf([&] { editFirstRow("1"); }).find("for reading only"), std::string::npos);
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(fileBytes(file_), original_);
}

// Another program changes a row of the Jet file after we read it: the
// conversion takes the file as it now is, and our edit of that row is
// refused instead of overwriting the other program's change.
TEST_F(JetTableTest, RowChangedByAnotherProgramBeforeConversionIsNotOverwritten) {
    open();
    std::vector<Row> changed = sampleContacts();
    changed[0][4] = "changed elsewhere";
    saveFile(file_, writeJet4({contactsTable(changed)}));
    waits_.reply = [&](const std::string&) { return true; };

    EXPECT_NE(failureOf([&] { editFirstRow("mine"); }).find("changed by another program"), std::string::npos);
    RawDb db(file_);
    EXPECT_EQ(db.scalar("SELECT phone FROM Table1 WHERE ID = 1"), "changed elsewhere");
    // Rows nobody else touched can still be changed.
    contacts_->table.MoveTo(1);
    contacts_->table.Edit();
    contacts_->table.FieldByName("phone").setAsString("mine");
    contacts_->table.Post();
    EXPECT_EQ(db.scalar("SELECT phone FROM Table1 WHERE ID = 2"), "mine");
}

namespace {

constexpr int kBigRows = 60000;

Table bigContacts() {
    std::vector<Row> rows;
    for (int i = 1; i <= kBigRows; ++i)
        rows.push_back({std::to_string(i), "First" + std::to_string(i), i % 5 ? "Läst" : "𝄞 Clef",
                        "Street " + std::to_string(i), i % 7 ? Cell("555 " + std::to_string(i)) : std::nullopt});
    return contactsTable(std::move(rows));
}

}  // namespace

// A big table shows its first rows at Open and reads the rest beside the
// window: the end of the read comes as an event on the owner thread, and then
// every row is in as written.
TEST_F(JetTableTest, BigTableIsReadBesideTheWindow) {
    const Table big = bigContacts();
    saveFile(file_, writeJet4({big}));
    ASSERT_EQ(mdbExport(file_, "Table1"), expectedCsv(big));
    PostedWork posted;
    open();
    EXPECT_EQ(contacts_->table.RecordCount(), kBigRows);
    EXPECT_EQ(contacts_->table.CellText(0, 1), "First1");
    ASSERT_TRUE(posted.runEndOfRead()) << "the end of the read was never posted";
    for (int r = 0; r < kBigRows; ++r) {
        for (int f = 0; f < 5; ++f) {
            const Cell& cell = big.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(f)];
            ASSERT_EQ(contacts_->table.CellIsNull(r, f), !cell) << r << " " << f;
            if (cell) {
                ASSERT_EQ(contacts_->table.CellText(r, f), *cell) << r << " " << f;
            }
        }
    }
    posted.reply = [&](const std::string&) { return ++asked_, true; };
    editFirstRow("555-0000");
    EXPECT_EQ(RawDb(file_).scalar("SELECT count(*) FROM Table1"), std::to_string(kBigRows));
}

// A page damaged far from the start: the window still comes at once, the
// read ends with a message naming the file, and writes are refused without
// asking to convert or touching the file.
TEST_F(JetTableTest, BigTableDamagedFarFromTheStartFailsItsReadOnly) {
    Layout layout;
    const auto bytes = writeJet4({bigContacts()}, {}, &layout);
    std::vector<std::uint8_t> bad = bytes;
    const std::size_t last = layout.dataPages[0].back() * kPageSize;
    bad[last + 14] = 0xFF;  // the page's first row lies outside it
    bad[last + 15] = 0x1F;
    saveFile(file_, bad);
    PostedWork posted;
    open();
    EXPECT_EQ(contacts_->table.CellText(0, 1), "First1");
    ASSERT_TRUE(posted.runEndOfRead()) << "the end of the read was never posted";

    posted.reply = [&](const std::string&) { return ++asked_, true; };
    const std::string refused = failureOf([&] { contacts_->table.InsertRecord({std::nullopt, "A", "B", "C", "D"}); });
    EXPECT_NE(refused.find(file_.string()), std::string::npos) << refused;
    EXPECT_NE(refused.find("damaged"), std::string::npos) << refused;
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(fileBytes(file_), bad);
}
