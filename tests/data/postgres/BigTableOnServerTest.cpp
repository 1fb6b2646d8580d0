// A big table on the server: the rows after the first screens come on a
// thread of their own, and what callers see must not differ from a table
// read in full at Open. A proxy holds the thread's read in the middle.
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ContactTable.h"
#include "DataError.h"
#include "ErrorOf.h"
#include "PostedWork.h"
#include "HoldingProxy.h"
#include "ServerTest.h"

using pgtest::ServerTest;

namespace {

constexpr int kRows = 100000;

// Rows long enough that their read takes a while, and a server that knows
// how many there are.
void createBig(pgtest::Server& server) {
    server.createContacts({});
    server.exec(
        "INSERT INTO \"Table1\" (firstname, lastname, address, phone) "
        "SELECT 'First' || i, 'Last' || i, repeat('x', 300), CASE WHEN i % 7 <> 0 THEN '555-' || i END "
        "FROM generate_series(1, " +
        std::to_string(kRows) + ") i");
    server.exec("ANALYZE \"Table1\"");
}

std::vector<std::int64_t> visibleIds(TADOTable& t) {
    std::vector<std::int64_t> ids;
    for (int row = 0; row < t.RecordCount(); ++row) ids.push_back(std::stoll(std::string(t.CellText(row, 0))));
    return ids;
}

std::vector<std::int64_t> idRange(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = from; id <= to; ++id) ids.push_back(id);
    return ids;
}

// Holds the read of the table's rows (its COPY) in the middle, from a few
// megabytes in until release(), by a proxy that stops passing the rows on;
// lets it go after a while anyway, so that a read that keeps Open waiting
// ends instead of hanging the test. Tables must connect through it.
class HeldRead {
public:
    explicit HeldRead(pgtest::Server& server) : server_(server), proxy_(server, 4u << 20) {}

    std::string connectionString() const { return proxy_.connectionString(); }
    const std::string& socketDir() const { return proxy_.socketDir(); }
    // The held server process; 0 when none came.
    int pid() {
        if (!proxy_.waitUntilHeld(20000)) return 0;
        const auto pids = server_.rows(
            "SELECT pid FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'COPY%' "
            "AND pid <> pg_backend_pid()");
        return pids.size() == 1 ? std::stoi(pids[0]) : 0;
    }
    void release() { proxy_.release(); }
    bool released() const { return proxy_.released(); }

private:
    pgtest::Server& server_;
    pgtest::HoldingProxy proxy_;
};

bool waitForEnd(pgtest::Server& server, int pid) {
    for (int i = 0; i < 400 && server.processExists(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !server.processExists(pid);
}

std::string search(const std::string& text) {
    return "(firstname LIKE '%" + text + "%') OR (lastname LIKE '%" + text + "%')";
}

}  // namespace

// Open comes back with the row count and the first screens while the rest
// is still on its way; a search applies to the rows read so far and grows
// when the rest arrives, in ID order, with the current row kept. The read's
// own connection is made as the table's: from a service file too.
TEST_F(ServerTest, ABigTableAnswersBeforeItsLastRowIsIn) {
    createBig(server());
    for (const bool viaService : {false, true}) {
        SCOPED_TRACE(viaService ? "service file" : "connection string");
        PostedWork posted;
        HeldRead held(server());
        const pgtest::ServiceFile services("[office]\nhost=" + held.socketDir() + "\nport=" +
                                           std::to_string(server().port()) + "\ndbname=contacts\nuser=tester\n");
        ContactTable o(viaService ? std::string("Provider=PostgreSQL;Service=office") : held.connectionString());
        TADOTable& t = o.table;
        EXPECT_FALSE(held.released()) << "Open waited for the whole read";
        ASSERT_GT(held.pid(), 0);
        EXPECT_EQ(t.RecordCount(), kRows);
        EXPECT_EQ(t.FieldByName("firstname").AsString(), "First1");
        EXPECT_EQ(t.CellText(1999, 1), "First2000");
        EXPECT_EQ(t.CellText(kRows - 1, 1), "");

        t.setFilter(search("first199"));
        std::vector<std::int64_t> early = idRange(1990, 1999);
        early.insert(early.begin(), 199);
        EXPECT_EQ(visibleIds(t), early);
        t.MoveTo(5);

        held.release();
        ASSERT_TRUE(posted.runEndOfRead()) << "the end of the read was never posted";
        std::vector<std::int64_t> all = early;
        const auto later = idRange(19900, 19999);
        all.insert(all.end(), later.begin(), later.end());
        EXPECT_EQ(visibleIds(t), all);
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1994);
        t.setFilter("");
        EXPECT_EQ(t.RecordCount(), kRows);
        const std::pair<int, const char*> rows[] = {{0, "First1"}, {2000, "First2001"}, {kRows - 1, "First100000"}};
        for (const auto& [index, first] : rows) {
            SCOPED_TRACE(index);
            EXPECT_EQ(t.CellText(index, 0), std::to_string(index + 1));
            EXPECT_EQ(t.CellText(index, 1), first);
            EXPECT_EQ(t.CellIsNull(index, 4), (index + 1) % 7 == 0);
        }
    }
}

// A write during the read waits for the last row, then is stored and shown.
TEST_F(ServerTest, AWriteDuringTheReadWaitsForTheLastRow) {
    createBig(server());
    HeldRead held(server());
    ContactTable o(held.connectionString());
    TADOTable& t = o.table;
    EXPECT_FALSE(held.released()) << "Open waited for the whole read";
    ASSERT_GT(held.pid(), 0);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.release();
    });
    t.InsertRecord({std::nullopt, "New", "Row", std::nullopt, std::nullopt});
    const bool waited = held.released();
    later.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(t.RecordCount(), kRows + 1);
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), kRows + 1);
    EXPECT_EQ(t.CellText(kRows - 1, 1), "First100000");
    EXPECT_EQ(server().rows("SELECT count(*) FROM \"Table1\""), std::vector<std::string>{std::to_string(kRows + 1)});
}

// The read's server process ended by the administrator or the server shut
// down in the middle: the rows that came stay, in ID order, the user is told
// once which server failed, and writes are refused.
TEST_F(ServerTest, AReadCutInTheMiddleKeepsTheRowsThatCame) {
    for (const bool shutDown : {false, true}) {
        SCOPED_TRACE(shutDown ? "server shut down" : "process terminated");
        createBig(server());
        PostedWork posted;
        std::vector<std::string> told;
        {
            HeldRead held(server());
            ContactTable o(held.connectionString());
            TADOTable& t = o.table;
            t.setOnLoadFailed([&](const std::string& message) { told.push_back(message); });
            EXPECT_FALSE(held.released()) << "Open waited for the whole read";
            const int pid = held.pid();
            ASSERT_GT(pid, 0);
            // The rows stop coming only once the server process has ended.
            if (shutDown)
                server().stop();
            else
                server().exec("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
            ASSERT_TRUE(shutDown || waitForEnd(server(), pid));
            held.release();
            ASSERT_TRUE(posted.runEndOfRead()) << "the end of the read was never posted";

            ASSERT_EQ(told.size(), 1u);
            const std::string& failure = told.front();
            for (const std::string& part :
                 {std::string("ADOTable1: Only "), " of the table's " + std::to_string(kRows) + " rows could be read.",
                  "The connection to the PostgreSQL server '" + held.socketDir() +
                      ":5432' (database 'contacts') was lost while trying to read table 'Table1'"})
                EXPECT_NE(failure.find(part), std::string::npos) << part << " in " << failure;
            const int arrived = t.RecordCount();
            EXPECT_GE(arrived, 2000);
            EXPECT_LT(arrived, kRows);
            EXPECT_NE(failure.find("Only " + std::to_string(arrived) + " of"), std::string::npos) << failure;
            t.Last();
            EXPECT_EQ(t.FieldByName("ID").AsInteger(), arrived);
            EXPECT_EQ(t.FieldByName("firstname").AsString(), "First" + std::to_string(arrived));

            if (shutDown) server().start();
            const std::string refused = errorOf([&] { t.InsertRecord({std::nullopt, "New", "", "", ""}); });
            EXPECT_EQ(refused.rfind("ADOTable1: Changes are refused because the table could not be read in full", 0),
                      0u)
                << refused;
            EXPECT_EQ(told.size(), 1u);
        }
        EXPECT_EQ(server().rows("SELECT count(*) FROM \"Table1\""), std::vector<std::string>{std::to_string(kRows)});
    }
}

// Closing the table while its rows stream in stops the read at once, even
// with the server not answering, and tells nobody of its end; the connection
// reads the table whole again afterwards.
TEST_F(ServerTest, ATableClosedDuringTheReadStopsIt) {
    createBig(server());
    PostedWork posted;
    HeldRead held(server());
    ContactTable o(held.connectionString());
    EXPECT_FALSE(held.released()) << "Open waited for the whole read";
    ASSERT_GT(held.pid(), 0);
    o.table.Close();
    EXPECT_FALSE(held.released()) << "Close waited for the server";
    EXPECT_FALSE(o.table.Active());
    held.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(posted.count(), 0u);
    o.table.Open();
    EXPECT_EQ(o.table.RecordCount(), kRows);
    EXPECT_EQ(errorOf([&] { o.table.WaitForAllRows(); }), "(no error)");
    o.table.Last();
    EXPECT_EQ(o.table.FieldByName("ID").AsInteger(), kRows);
}
