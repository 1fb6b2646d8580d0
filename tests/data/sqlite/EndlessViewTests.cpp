// A Table1 that is a view over an endless recursive query: SQLite would
// work on it for ever. Where someone can cancel, the wait shows and Cancel
// stops it; where nobody can, the busy timeout does.
#include <gtest/gtest.h>

#include <memory>

#include "ErrorOf.h"
#include "RecordedWaits.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

TEST(EndlessView, ReadingItEndsWithAMessageByCancelOrByTheBusyTimeout) {
    TempFolder folder;
    const fs::path file = folder.path() / "Database1.mdb";
    RawDb(file).exec(
        "CREATE VIEW Table1 AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT i AS ID, 'a' AS firstname, 'b' AS lastname, 'c' AS address, 'd' AS phone FROM n");
    const std::string path = fs::canonical(file).string();
    const std::string stopped = "ADOTable1: Reading the database file '" + path + "' was stopped: it gave no row";

    for (const bool cancellable : {true, false}) {
        SCOPED_TRACE(cancellable ? "with a Cancel" : "without one");
        std::unique_ptr<RecordedWaits> reports;
        if (cancellable) {
            reports = std::make_unique<RecordedWaits>();
            reports->answer = [](const RecordedWaits::Report&) { return false; };  // the user cancels
        }
        ContactTable o(connectionStringFor(file), {.busyTimeoutMs = 200, .open = false});
        o.connection.Open();
        EXPECT_EQ(errorOf([&] { o.table.Open(); }).rfind(stopped, 0), 0u);
        if (!reports) continue;
        ASSERT_FALSE(reports->seen.empty());
        EXPECT_EQ(reports->seen.front().text, "The database file '" + path +
                                                  "' is still working out the rows asked for.\n"
                                                  "Waiting for it to finish...");
        EXPECT_TRUE(reports->seen.back().done) << "the box stays up";
    }
}

}  // namespace
