// Following another program's commits through the table's change log: a
// one-row commit costs the follower one row read, not the whole table; a
// file without the log, or a log pruned past what the follower saw, is
// read whole. Every change here is made by a plain SQLite connection.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "ChangeLog.h"
#include "PostedWork.h"
#include "SqliteWatch.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kRows = 2000;

std::vector<Contact> manyPeople() {
    std::vector<Contact> people;
    for (std::int64_t i = 1; i <= kRows; ++i)
        people.push_back({"First" + std::to_string(i), "Last", "Road " + std::to_string(i), "555"});
    return people;
}

// What the watch hands over, pass by pass.
class Follower {
public:
    explicit Follower(const fs::path& file) {
        watch_ = SqliteWatch::beforeReading(file.string(), "Table1");
        if (!watch_) throw std::runtime_error("cannot follow " + file.string());
        SqliteWatch::Plan plan;
        plan.path = file.string();
        plan.sql = "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY rowid";
        plan.rowSql = "SELECT ID, firstname, lastname, address, phone FROM Table1 WHERE rowid = ?";
        plan.layout = {5, 0};
        plan.clock = [] { return std::uint64_t{0}; };
        plan.passed = [this](std::int64_t rows) { record([&] { rowsRead_.push_back(rows); }); };
        plan.changed = [this](std::vector<RowChange> changes) {
            record([&] { changes_.insert(changes_.end(), changes.begin(), changes.end()); });
        };
        plan.wholeTable = [this](Snapshot, std::vector<std::int64_t>, std::uint64_t) { record([&] { ++wholes_; }); };
        watch_->start(std::move(plan));
    }
    // The rows read by the given pass (1: the first), once it has run; -1 if it never did.
    std::int64_t rowsReadBy(std::size_t pass) {
        std::unique_lock lock(mutex_);
        if (!passed_.wait_for(lock, std::chrono::seconds(60), [&] { return rowsRead_.size() >= pass; })) return -1;
        return rowsRead_[pass - 1];
    }
    std::vector<RowChange> changes() {
        const std::lock_guard lock(mutex_);
        return changes_;
    }
    int wholes() {
        const std::lock_guard lock(mutex_);
        return wholes_;
    }

private:
    template <typename F>
    void record(F&& f) {
        {
            const std::lock_guard lock(mutex_);
            f();
        }
        passed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable passed_;
    std::vector<std::int64_t> rowsRead_;
    std::vector<RowChange> changes_;
    int wholes_ = 0;
    std::unique_ptr<SqliteWatch> watch_;  // last: its thread calls the above
};

const char* const kManyInserts =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 11000) "
    "INSERT INTO Table1 (firstname, phone) SELECT 'New', 'new' FROM n";

std::string phoneOf(const RowChange& change) {
    return change.values ? change.values->at(4).value_or("<null>") : "<gone>";
}

}  // namespace

TEST(ChangeLog, AnOutsideCommitCostsTheRowsItChangedOrTheWholeTableWhereTheLogCannotTell) {
    struct Case {
        const char* name;
        bool logged;
        const char* sql;
        std::int64_t rowsRead;
        std::size_t changes;
        std::int64_t firstId;
        const char* firstPhone;
    };
    const Case cases[] = {
        {"update", true, "UPDATE Table1 SET phone = '999' WHERE ID = 700", 1, 1, 700, "999"},
        {"insert", true, "INSERT INTO Table1 (firstname, phone) VALUES ('Ann', '111')", 1, 1, kRows + 1, "111"},
        {"delete", true, "DELETE FROM Table1 WHERE ID = 3", 1, 1, 3, "<gone>"},
        {"a row changed and changed back", true,
         "UPDATE Table1 SET phone = 'x' WHERE ID = 5; UPDATE Table1 SET phone = '555' WHERE ID = 5", 1, 0, 0, ""},
        {"a file without the log", false, "UPDATE Table1 SET phone = '999' WHERE ID = 700", kRows, 1, 700, "999"},
        {"more changes than the log keeps", true, kManyInserts, kRows + 11000, 11000, kRows + 1, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.path() / "Database1.mdb";
        createContacts(file, manyPeople());
        if (c.logged) {
            ASSERT_TRUE(changelog::install(file.string(), "Table1", "ID"));
        }
        Follower follower(file);
        ASSERT_EQ(follower.rowsReadBy(1), kRows);
        RawDb(file).exec(c.sql);
        EXPECT_EQ(follower.rowsReadBy(2), c.rowsRead);
        const std::vector<RowChange> changes = follower.changes();
        ASSERT_EQ(changes.size(), c.changes);
        if (!changes.empty()) {
            EXPECT_EQ(changes.front().id, c.firstId);
            EXPECT_EQ(phoneOf(changes.front()), c.firstPhone);
        }
        EXPECT_EQ(follower.wholes(), 0);
    }
}

TEST(ChangeLog, IsAddedOnceAndOnlyWhereTheProgramMayWrite) {
    struct Case {
        const char* name;
        const char* extra;
        bool readOnlyFile;
        bool watched;  // as in a window; the command line follows nobody's changes
        bool added;
    };
    const Case cases[] = {
        {"writable", "", false, true, true},
        {"opened for reading", ";Mode=Read", false, true, false},
        {"a read-only file", "", true, true, false},
        {"not watched", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.path() / "Database1.mdb";
        createContacts(file, {{"Ann", "Alder", "1 Ash Road", "555-1"}});
        if (c.readOnlyFile) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        std::optional<PostedWork> posted;
        if (c.watched) posted.emplace();
        for (int open = 0; open < 2; ++open) OpenTable o(file, c.extra);
        const std::string made = RawDb(file, SQLITE_OPEN_READONLY)
                                     .scalar("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'Table1_changes%'");
        EXPECT_EQ(made, c.added ? "5" : "0");
        if (!c.added) continue;
        // Other programs' writes still work and are noted.
        RawDb(file).exec(
            "INSERT INTO Table1 (firstname) VALUES ('Bob'); UPDATE Table1 SET phone = '1' WHERE ID = 1;"
            "DELETE FROM Table1 WHERE ID = 2");
        EXPECT_EQ(RawDb(file).rows("SELECT seq, id FROM Table1_changes"),
                  (std::vector<std::string>{"1|2", "2|1", "3|2"}));
    }
}

TEST(ChangeLog, ABatchBiggerThanTheLogKeepsIsNotNotedRowByRowButSendsFollowersToTheWholeTable) {
    TempFolder folder;
    const fs::path file = folder.path() / "Database1.mdb";
    createContacts(file, manyPeople());
    ASSERT_TRUE(changelog::install(file.string(), "Table1", "ID"));
    Follower follower(file);
    ASSERT_EQ(follower.rowsReadBy(1), kRows);
    {
        RawDb db(file);
        db.exec("BEGIN IMMEDIATE");
        changelog::ManyInserts batch(db.handle(), "Table1", "ID", 11000);
        db.exec(kManyInserts);
        batch.finish();
        db.exec("COMMIT");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM Table1_changes"), "1");
    }
    EXPECT_EQ(follower.rowsReadBy(2), kRows + 11000);
    EXPECT_EQ(follower.changes().size(), 11000u);
    // The trigger is back for the next program's insert.
    RawDb(file).exec("INSERT INTO Table1 (firstname) VALUES ('Ann')");
    EXPECT_EQ(follower.rowsReadBy(3), 1);
}

// SQLite's backup writes another file's pages, log and all, into the followed one.
TEST(ChangeLog, AFileRestoredInPlaceFromABackupIsReadWhole) {
    TempFolder folder;
    const fs::path file = folder.path() / "Database1.mdb";
    const fs::path backup = folder.path() / "backup.mdb";
    createContacts(file, manyPeople());
    ASSERT_TRUE(changelog::install(file.string(), "Table1", "ID"));
    fs::copy_file(file, backup);
    RawDb(backup).exec("UPDATE Table1 SET phone = 'backup' WHERE ID IN (1, 2, 3)");
    Follower follower(file);
    ASSERT_EQ(follower.rowsReadBy(1), kRows);
    RawDb(file).exec("UPDATE Table1 SET phone = 'later' WHERE ID IN (7, 8, 9)");
    ASSERT_EQ(follower.rowsReadBy(2), 3);
    {
        RawDb into(file);
        RawDb from(backup, SQLITE_OPEN_READONLY);
        sqlite3_backup* restore = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
        ASSERT_NE(restore, nullptr);
        EXPECT_EQ(sqlite3_backup_step(restore, -1), SQLITE_DONE);
        sqlite3_backup_finish(restore);
    }
    EXPECT_EQ(follower.rowsReadBy(3), kRows);
    std::vector<std::pair<std::int64_t, std::string>> restored;
    const std::vector<RowChange> changes = follower.changes();
    for (std::size_t i = 3; i < changes.size(); ++i) restored.emplace_back(changes[i].id, phoneOf(changes[i]));
    EXPECT_EQ(restored, (std::vector<std::pair<std::int64_t, std::string>>{
                            {1, "backup"}, {2, "backup"}, {3, "backup"}, {7, "555"}, {8, "555"}, {9, "555"}}));
}
