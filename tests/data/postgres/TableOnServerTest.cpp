// The data layer's table on a real PostgreSQL server: the same snapshot and
// write rules as for a file, and the faults only a server has.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <libpq-fe.h>

#include "DataError.h"
#include "BackgroundAttempt.h"
#include "ServerTest.h"
#include "StorageGateway.h"
#include "TADOConnection.h"
#include "TADOTable.h"
#include "RecordedWaits.h"
#include "ContactTable.h"
#include "ErrorOf.h"

using pgtest::Contact;
using pgtest::ServerTest;

namespace {

// Writes a row in the format of Server::rows, cells joined by '|' and Null as "<null>", so the
// table and the server can be compared as plain text. Row 1 of kContacts reads
// "1|Ann|O'Brien|<null>|555-1".
std::string rowText(TADOTable& t) {
    std::string text = t.FieldByName("ID").AsString();
    for (const char* f : {"firstname", "lastname", "address", "phone"})
        text += "|" + (t.FieldByName(f).IsNull() ? std::string("<null>") : t.FieldByName(f).AsString());
    return text;
}

// Walks the table's own cursor and leaves it at the end, so a test must move to a row again before
// it edits one.
std::vector<std::string> tableRows(TADOTable& t) {
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back(rowText(t));
    return rows;
}

// FAIL needs a function that returns void, and it leaves only this helper: the caller goes on
// after it with the failure recorded.
void moveToId(TADOTable& t, int id) {
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("ID").AsInteger() == id) return;
    FAIL() << "no row " << id;
}

void editField(TADOTable& t, int id, const char* field, const std::string& value) {
    moveToId(t, id);
    t.Edit();
    t.FieldByName(field).setAsString(value);
    t.Post();
}

// The ORDER BY matters: without it the server may return rows in storage order, which changes with
// each update.
std::vector<std::string> serverRows(pgtest::Server& s) {
    return s.rows("SELECT \"ID\", firstname, lastname, address, phone FROM \"Table1\" ORDER BY \"ID\"");
}

// They get the IDs 1 to 4, and the tests rely on what stands where: row 1 has a Null address, row
// 2 an empty phone, row 3 text beyond Latin letters, and row 4 only empty strings, which must not
// turn into Nulls.
const std::vector<Contact> kContacts = {
    {"Ann", "O'Brien", std::nullopt, "555-1"},
    {"Jürgen", "Groß", "Straße 1", ""},
    {"Łukasz", "MÜLLER", "ул. Ленина 5", "📞 7"},
    {"", "", "", ""},
};

// Rows long enough that most of them are still on the server's side of the
// socket while the first are read: about 24 MB.
constexpr int kLongRows = 40000;

void fillWithLongRows(pgtest::Server& s) {
    s.exec(
        "INSERT INTO \"Table1\" (firstname, lastname, address, phone) "
        "SELECT 'Name ' || i, 'Last', repeat('x', 600), i::text FROM generate_series(1, " +
        std::to_string(kLongRows) + ") i");
    s.exec("ANALYZE \"Table1\"");
}

// Whether the server process is sending the table's rows right now.
bool streamsRows(pgtest::Server& s, pid_t backend) {
    return !s.rows("SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(backend) +
                   " AND state = 'active' AND query LIKE 'COPY %'")
                .empty();
}

bool waitForEnd(pgtest::Server& s, pid_t backend) {
    for (int i = 0; i < 400; ++i) {
        if (!s.processExists(backend)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST_F(ServerTest, SnapshotWritesAndIdsRoundTripThroughTheServer) {
    server().createContacts(kContacts);
    ContactTable o(server().connectionString());
    TADOTable& t = o.table;
    EXPECT_EQ(tableRows(t), serverRows(server())) << "the snapshot is the table, Nulls and all";

    // Finds row 2 by its exact name and row 3 because LIKE ignores case, umlauts included: 'Mü%'
    // matches 'MÜLLER'.
    t.setFilter("lastname = 'Groß' OR lastname LIKE 'Mü%'");
    EXPECT_EQ(t.RecordCount(), 2) << "the search runs on the snapshot as for a file";
    t.setFilter("");

    t.InsertRecord({std::nullopt, "Zoë", "Ng", std::nullopt, "555-9"});
    // IDs 1 to 4 are taken and the new row was given none, so the server makes it 5. The cursor
    // stands on the new row after the insert.
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 5) << "the server numbers new rows";
    editField(t, 2, "address", "Hauptstraße 2");
    moveToId(t, 1);
    t.Delete();
    EXPECT_EQ(serverRows(server()),
              (std::vector<std::string>{"2|Jürgen|Groß|Hauptstraße 2|", "3|Łukasz|MÜLLER|ул. Ленина 5|📞 7", "4||||",
                                        "5|Zoë|Ng|<null>|555-9"}));
    // The snapshot has followed the table's own insert, edit and delete; a second table opened
    // below must then read the same rows from the server.
    EXPECT_EQ(tableRows(t), serverRows(server()));

    ContactTable reopened(server().connectionString());
    EXPECT_EQ(tableRows(reopened.table), serverRows(server()));
}

TEST_F(ServerTest, ChangesOfAnotherClientAreNeverOverwritten) {
    struct Case {
        const char* name;
        const char* behindTheBack;  // SQL another client runs after the table was read
        bool remove;                // delete the row instead of editing it
        // A reference, not a copy: further down the test compares its address with that of the
        // deleted text to learn which outcome the case expects.
        const std::string& says;
    };
    const std::string where = "the PostgreSQL server '" + server().socketDir() + ":5432'";
    const std::string changed =
        "ADOTable1: The row was changed by another user of " + where +
        " since it was read; nothing was stored. It now shows their change: make yours again if it "
        "still applies.";
    const std::string deleted =
        "ADOTable1: The row was deleted by another user of " + where + " since it was read; nothing was stored.";
    // The edits below change firstname, which none of these statements touches, so a change
    // anywhere in the row counts as a conflict. An address that went from Null to empty text
    // counts as well, though both may look blank.
    const Case cases[] = {
        {"edited text", "UPDATE \"Table1\" SET phone = '000' WHERE \"ID\" = 1", false, changed},
        {"edited another field", "UPDATE \"Table1\" SET lastname = 'Other' WHERE \"ID\" = 1", true, changed},
        {"deleted", "DELETE FROM \"Table1\" WHERE \"ID\" = 1", false, deleted},
        {"Null became empty", "UPDATE \"Table1\" SET address = '' WHERE \"ID\" = 1", false, changed},
        {"deleted before delete", "DELETE FROM \"Table1\" WHERE \"ID\" = 1", true, deleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().createContacts(kContacts);
        ContactTable o(server().connectionString());
        // Runs after the table was opened, so the snapshot still holds the old row when the edit
        // or delete is tried.
        server().exec(c.behindTheBack);
        // Taken after the other client's change: the refused write must leave exactly this behind.
        const auto before = serverRows(server());
        moveToId(o.table, 1);
        EXPECT_EQ(errorOf([&] {
                      if (c.remove) {
                          o.table.Delete();
                      } else {
                          o.table.Edit();
                          o.table.FieldByName("firstname").setAsString("Mine");
                          o.table.Post();
                      }
                  }),
                  c.says);
        EXPECT_EQ(serverRows(server()), before);
        EXPECT_EQ(o.table.State(), TDataSetState::Browse);
        // The row shows as the other client left it, or is gone.
        const bool gone = &c.says == &deleted;
        // Four contacts were made, so three are left once the deleted row has gone from the
        // snapshot.
        EXPECT_EQ(o.table.RecordCount(), gone ? 3 : 4);
        if (!gone) {
            moveToId(o.table, 1);
            EXPECT_EQ(o.table.FieldByName("firstname").AsString() + o.table.FieldByName("lastname").AsString() +
                          o.table.FieldByName("phone").AsString(),
                      server().rows("SELECT firstname || lastname || phone FROM \"Table1\" WHERE \"ID\" = 1").at(0));
        }
        // A conflict on row 1 must not block later work: an edit of row 2 goes through on the same
        // table.
        editField(o.table, 2, "phone", "still works");
        EXPECT_EQ(server().rows("SELECT phone FROM \"Table1\" WHERE \"ID\" = 2"),
                  std::vector<std::string>{"still works"});
    }
}

TEST_F(ServerTest, RowsComeInIdOrderEvenWhenUpdatesMovedThem) {
    std::vector<Contact> many;
    for (int i = 0; i < 300; ++i) many.push_back({"n" + std::to_string(i), "x", "y", "z"});
    server().createContacts(many);
    // Updated rows get new places at the end of the table's storage.
    server().exec("UPDATE \"Table1\" SET phone = 'moved' WHERE \"ID\" % 7 = 0");
    // Without disorder in storage the rest would pass even if the table read its rows unsorted, so
    // the test stops here if the updates did not move any.
    ASSERT_NE(server().rows("SELECT \"ID\" FROM \"Table1\""),
              server().rows("SELECT \"ID\" FROM \"Table1\" ORDER BY \"ID\""))
        << "the fixture should have put the rows out of order";
    ContactTable o(server().connectionString());
    int last = 0;
    for (o.table.First(); !o.table.Eof(); o.table.Next()) {
        const int id = o.table.FieldByName("ID").AsInteger();
        // Row i of the loop above got ID i + 1, so the IDs run from 1 to 300 without a gap and the
        // name's number is one less than the ID. Row 7, for example, is "n6" and, as a multiple of
        // 7, has the phone "moved".
        EXPECT_EQ(id, last + 1);
        EXPECT_EQ(o.table.FieldByName("firstname").AsString(), "n" + std::to_string(id - 1));
        EXPECT_EQ(o.table.FieldByName("phone").AsString(), id % 7 == 0 ? "moved" : "z");
        last = id;
    }
    // Catches a read that ended early, which the checks inside the loop would not notice.
    EXPECT_EQ(last, 300);
}

TEST_F(ServerTest, TextTheServerCannotHoldIsRefusedAndLosesNothing) {
    server().createContacts(kContacts);
    ContactTable o(server().connectionString());
    const auto before = serverRows(server());
    struct Case {
        std::string value;
        const char* says;
    };
    // The length is given because a plain literal would end at the NUL. The second text ends in a
    // lone 0xE9 byte, which is é in Latin-1 but an incomplete sequence in UTF-8.
    const Case cases[] = {{std::string("a\0b", 3), "NUL character"}, {"caf\xe9", "invalid byte sequence"}};
    for (const auto& c : cases) {
        // Each text is tried both in a new row and in an existing one, since an insert and an edit
        // are separate writes.
        const std::string insertError = errorOf([&] { o.table.InsertRecord({std::nullopt, c.value, "x", "y", "z"}); });
        EXPECT_NE(insertError.find(c.says), std::string::npos) << insertError;
        const std::string editError = errorOf([&] { editField(o.table, 2, "address", c.value); });
        EXPECT_NE(editError.find(c.says), std::string::npos) << editError;
    }
    EXPECT_EQ(serverRows(server()), before);
    // The snapshot must not keep the refused text either, so it is compared with the same rows as
    // the server.
    EXPECT_EQ(tableRows(o.table), before);
}

TEST_F(ServerTest, OpeningTellsWhatIsWrongWithTheServerOrTheTable) {
    const std::string nowhere = (std::filesystem::temp_directory_path() / "no-server-here").string();
    const std::string closed = std::to_string(pgtest::closedPort());
    // A service whose host is down: the message names the host, not the service's own name as a server.
    const pgtest::ServiceFile services("[office]\nhost=127.0.0.1\nport=" + closed + "\ndbname=contacts\nuser=tester\n");
    enum class Fails { Connection, Table, Nothing };
    struct Case {
        const char* name;
        std::string connection;
        std::string setUp;  // SQL run first
        std::vector<std::string> says;
        Fails fails;
    };
    const std::string base = server().connectionString();
    const Case cases[] = {
        {"server not running",
         "Provider=PostgreSQL;Host=" + nowhere + ";Port=5432;Database=contacts;User=tester",
         "",
         {"ADOConnection1: Could not connect to the PostgreSQL server '" + nowhere + ":5432' as user 'tester'",
          "No such file or directory. Is the server running locally"},
         Fails::Connection},
        {"through a service",
         "Provider=PostgreSQL;Service=office",
         "",
         {"ADOConnection1: Could not connect to the PostgreSQL server '127.0.0.1:" + closed +
              "' (service 'office') as user 'tester': ",
          "Connection refused. Is the server running on that host"},
         Fails::Connection},
        {"login refused",
         "Provider=PostgreSQL;Host=" + server().socketDir() + ";Database=contacts;User=locked",
         "",
         {"refused user 'locked'", "password file"},
         Fails::Connection},
        {"password given", base + ";Password=hunter2", "", {"password file", "service file"}, Fails::Connection},
        {"no such database",
         "Provider=PostgreSQL;Host=" + server().socketDir() + ";Database=nosuch;User=tester",
         "",
         {"Could not connect", "\"nosuch\" does not exist"},
         Fails::Connection},
        {"password file named, not a password", base + ";Passfile=" + nowhere, "", {}, Fails::Nothing},
        {"no table",
         base,
         "DROP TABLE IF EXISTS \"Table1\" CASCADE",
         {"ADOTable1: Table 'Table1' not found on the PostgreSQL server '" + server().socketDir() + ":5432'"},
         Fails::Table},
        {"no phone",
         base,
         "ALTER TABLE \"Table1\" DROP COLUMN phone",
         {"Field 'phone' not found in table 'Table1'"},
         Fails::Table},
        {"no key",
         base,
         "ALTER TABLE \"Table1\" DROP CONSTRAINT \"Table1_pkey\" CASCADE",
         {"no whole-number primary key"},
         Fails::Table},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().createContacts(kContacts);
        if (!c.setUp.empty()) server().exec(c.setUp);
        TADOConnection connection;
        connection.setConnectionString(c.connection);
        const std::string connectionError = errorOf([&] { connection.Open(); });
        EXPECT_EQ(connection.Connected(), c.fails != Fails::Connection) << connectionError;
        TADOTable table;
        table.setConnection(&connection);
        table.setTableName("Table1");
        table.setRequiredFields({"ID", "firstname", "lastname", "address", "phone"});
        const std::string tableError = errorOf([&] { table.Open(); });
        EXPECT_EQ(table.Active(), c.fails == Fails::Nothing) << tableError;
        std::string shown = connectionError + "\n" + tableError;
        if (c.fails == Fails::Connection) {
            // One attempt, one message; the next use of the table tries again and says why it could not.
            EXPECT_EQ(tableError, "(no error)");
            const std::string later = errorOf([&] { table.RecordCount(); });
            EXPECT_EQ(
                later.rfind(
                    "ADOTable1: Working offline: there is no connection to the database server, and connecting again "
                    "failed; nothing was read or stored. ",
                    0),
                0u)
                << later;
            shown += "\n" + later;
        } else {
            EXPECT_EQ(tableError == "(no error)", c.fails == Fails::Nothing) << tableError;
        }
        for (const auto& part : c.says) EXPECT_NE(shown.find(part), std::string::npos) << shown;
        EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
    }
}

// A start-up read cut off by the server: the table stays closed and the
// message says what happens next, not to check a write that never was.
// Long rows, fewer than a table read on a thread of its own: opening reads them all.
TEST_F(ServerTest, AConnectionLostDuringTheReadSaysTheNextActionConnectsAgain) {
    server().createContacts(kContacts);
    fillWithLongRows(server());
    RecordedWaits waits;
    TADOConnection connection;
    connection.setConnectionString(server().connectionString());
    connection.Open();
    const pid_t backend = server().newestClientProcess();
    ASSERT_GT(backend, 0);
    // The server process ends while the read is held in the middle, with
    // most of the rows still to come.
    bool ended = false;
    waits.onQuietStep = [&] {
        if (ended || !streamsRows(server(), backend)) return;
        ended = kill(backend, SIGTERM) == 0 && waitForEnd(server(), backend);
    };
    TADOTable table;
    table.setConnection(&connection);
    table.setTableName("Table1");
    const std::string error = errorOf([&] { table.Open(); });
    waits.onQuietStep = nullptr;
    ASSERT_TRUE(ended) << "the read was never seen streaming";
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(error.rfind("ADOTable1: The connection to the PostgreSQL server '" + server().socketDir() +
                              ":5432' (database 'contacts') was lost while trying to read table 'Table1' (",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("). The next action connects again."), std::string::npos) << error;
    EXPECT_EQ(error.find("took effect"), std::string::npos) << error;
    EXPECT_EQ(errorOf([&] { table.Open(); }), "(no error)");
    EXPECT_EQ(table.RecordCount(), static_cast<int>(kContacts.size()) + kLongRows);
}

TEST_F(ServerTest, AfterARestartTheNextWriteUsesANewConnection) {
    server().createContacts(kContacts);
    ContactTable o(server().connectionString());
    TADOTable& t = o.table;

    // The restart cuts the table's connection while it is idle. The next edit and insert must not
    // fail for that, and no error is expected from either.
    server().stop();
    server().start();
    editField(t, 2, "phone", "after restart");
    t.InsertRecord({std::nullopt, "New", "Row", "", ""});

    server().stop();
    // This first write meets the stopped server and reports the failed connection. The ones below
    // are told that the table works offline.
    const std::string down = errorOf([&] { editField(t, 3, "phone", "while down"); });
    EXPECT_NE(down.find("Could not connect to the PostgreSQL server"), std::string::npos) << down;
    EXPECT_EQ(t.FieldByName("phone").AsString(), "📞 7") << "a failed write leaves the snapshot as it was";
    // Every kind of write says it was not sent at all; nothing is kept to be sent later.
    const std::string offline = "ADOTable1: Working offline: the PostgreSQL server '" + server().socketDir() +
                                ":5432' cannot be reached, so nothing was stored.";
    // One of each way to write: an edit, a single new row, a delete and a batch.
    const std::function<void()> writes[] = {
        [&] { editField(t, 3, "phone", "while down"); },
        [&] {
            t.InsertRecord({std::nullopt, "Down", "Row", "", ""});
        },
        [&] {
            t.MoveTo(0);
            t.Delete();
        },
        [&] {
            t.InsertRecords({{std::nullopt, "Down", "Batch", "", ""}});
        },
    };
    for (const auto& write : writes) {
        const std::string said = errorOf(write);
        EXPECT_EQ(said.rfind(offline, 0), 0u) << said;
        // A failed write may leave the table in the middle of an edit or insert; cancelling gives
        // the next write a clean start.
        if (t.State() != TDataSetState::Browse) t.Cancel();
    }
    // Four contacts and the row added after the restart: no failed insert left a row in the
    // snapshot, and the failed delete took none away.
    EXPECT_EQ(t.RecordCount(), 5);
    server().start();
    // Asked of the server itself once it is back, to show that nothing was sent late either.
    EXPECT_EQ(server().rows("SELECT phone FROM \"Table1\" ORDER BY \"ID\""),
              (std::vector<std::string>{"555-1", "after restart", "📞 7", "", ""}));
    editField(t, 3, "phone", "back again");
    EXPECT_EQ(tableRows(t), serverRows(server()));
}

TEST_F(ServerTest, AHungServerCostsABoundedWaitAndNoHalfWrite) {
    server().createContacts(kContacts);
    RecordedWaits waits;
    // The short limit keeps the test quick, and its error text names it as 1 s.
    ContactTable o(server().connectionString(), {.busyTimeoutMs = 1000});
    TADOTable& t = o.table;
    using Clock = std::chrono::steady_clock;

    {
        // Another client holds the table: our statement waits, then is cancelled.
        PGconn* other = PQconnectdb(server().conninfo().c_str());
        ASSERT_EQ(PQstatus(other), CONNECTION_OK);
        // This lock conflicts with every other, even that of a plain read, and is held until the
        // ROLLBACK below.
        PQclear(PQexec(other, "BEGIN; LOCK TABLE \"Table1\" IN ACCESS EXCLUSIVE MODE"));
        const auto start = Clock::now();
        // Read before the edit, so that only the steps of this one wait are counted.
        const int paintsBefore = waits.quietSteps;
        const std::string error = errorOf([&] { editField(t, 2, "phone", "blocked"); });
        // One second for the limit, and the rest as room for cancelling the statement on a slow
        // machine.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
        EXPECT_GE(waits.quietSteps - paintsBefore, 3) << "the window stood still before the wait was worth a box";
        EXPECT_NE(error.find("did not answer within 1 s"), std::string::npos) << error;
        EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;

        // The same wait with progress shown: the user's Cancel ends it early.
        waits.seen.clear();
        // Says to go on until 300 ms have passed and then to cancel, as a user would.
        waits.answer = [](const RecordedWaits::Report& r) { return r.waitedMs < 300; };
        // With 30 seconds allowed, an end within four can only come from the cancel and not from
        // the time limit.
        o.connection.setBusyTimeoutMs(30000);
        const auto cancelStart = Clock::now();
        const std::string cancelled = errorOf([&] { editField(t, 2, "phone", "blocked"); });
        // Put back at once, or later waits in this test would be cancelled too.
        waits.answer = [](const RecordedWaits::Report&) { return true; };
        EXPECT_LT(Clock::now() - cancelStart, std::chrono::seconds(4));
        EXPECT_NE(
            cancelled.find("The attempt to store the change in table 'Table1' was cancelled; nothing was changed."),
            std::string::npos)
            << cancelled;
        EXPECT_EQ(waits.boxes(),
                  (std::vector<std::string>{"Waiting for the database server.\nTrying to store the change "
                                            "in table 'Table1'...",
                                            "done"}));
        EXPECT_EQ(waits.waits(), 1) << "a box before the wait was worth one, or Cancel unheard";
        o.connection.setBusyTimeoutMs(1000);

        PQclear(PQexec(other, "ROLLBACK"));
        PQfinish(other);
        // Row 2 began with an empty phone, so neither blocked edit was stored. This read must come
        // after the ROLLBACK, since the lock would hold it up as well.
        EXPECT_EQ(server().rows("SELECT phone FROM \"Table1\" WHERE \"ID\" = 2"), std::vector<std::string>{""});
        editField(t, 2, "phone", "free again");
    }
    {
        // The server process serving us stops answering altogether: whether
        // the change was stored is found out before the next write, and said.
        const pid_t backend = server().newestClientProcess();
        ASSERT_GT(backend, 0);
        // A stopped process keeps its socket open, so the client sees no lost connection, only
        // silence, and the time limit has to end the wait.
        ASSERT_EQ(kill(backend, SIGSTOP), 0);
        const auto start = Clock::now();
        // The statement may already wait in the socket's buffer, where the process can still find
        // and run it once it continues. The client cannot know which, so the message must leave it
        // open.
        const std::string error = errorOf([&] { editField(t, 3, "address", "hung"); });
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
        EXPECT_NE(error.find("did not answer within 1 s; the connection was closed, so whether the attempt to store "
                             "the change in table 'Table1' succeeded is not known yet."),
                  std::string::npos)
            << error;
        // As long as the old process stands still the earlier change is undecided, so a new one is
        // turned away without being tried.
        const std::string stillHeld = errorOf([&] { editField(t, 4, "phone", "new connection"); });
        EXPECT_EQ(stillHeld,
                  "ADOTable1: The server is still at work on the earlier change that it did not confirm, so "
                  "whether it was stored is still not known; nothing else was done. Try again in a moment.");
        kill(backend, SIGCONT);
        // The process ends once it has done what it had; on a busy machine that takes a moment.
        for (int i = 0; i < 400 && server().processExists(backend); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // This call only settles the earlier change and reports it. Its own edit is not made, so
        // the text asks for it to be done again.
        const std::string outcome = errorOf([&] { editField(t, 4, "phone", "new connection"); });
        const auto address = server().rows("SELECT address FROM \"Table1\" WHERE \"ID\" = 3");
        // Both outcomes are allowed, because it depends on timing whether the process ran the
        // statement. What the server holds decides which message is expected.
        const bool stored = address == std::vector<std::string>{"hung"};
        EXPECT_TRUE(stored || address == std::vector<std::string>{"ул. Ленина 5"});
        EXPECT_EQ(outcome, std::string("ADOTable1: The change that the server did not confirm earlier ") +
                               (stored ? "was stored after all." : "was not stored; the row is as it was.") +
                               " The row now shows what the server holds. Nothing else was done; do your next change "
                               "again.");
        // Row 4 began with an empty phone: the two calls that reported instead of writing left it
        // alone.
        EXPECT_EQ(server().rows("SELECT phone FROM \"Table1\" WHERE \"ID\" = 4"), std::vector<std::string>{""});
        // The same edit for the third time, now with nothing left to settle, so it goes through.
        editField(t, 4, "phone", "new connection");
        editField(t, 3, "address", "the next edit works");
        EXPECT_EQ(tableRows(t), serverRows(server()));
    }
}

// A batch whose server stops answering half-way is one transaction never
// committed: none of it is kept, and the message says so instead of
// promising a check that would find nothing. The same for new rows and for
// many rows deleted at once.
TEST_F(ServerTest, ABatchTheServerStopsAnsweringStoresNoneAndSaysSo) {
    using Batch = std::function<void(ContactTable&, const StorageGateway::InsertProgress&)>;
    struct Case {
        const char* name;
        Batch run;
        const char* says;
    };
    const std::vector<Case> cases{
        {"new rows",
         [](ContactTable& o, const StorageGateway::InsertProgress& progress) {
             o.table.InsertRecords(std::vector<RowValues>(3000, RowValues{std::nullopt, "Batch", "Row", "", ""}),
                                   progress);
         },
         "the connection was closed before they were committed; none of them was stored."},
        {"rows deleted",
         [](ContactTable& o, const StorageGateway::InsertProgress& progress) {
             auto rows = o.connection.Engine().openTable({.component = "ADOTable2",
                                                          .table = "Table1",
                                                          .requiredFields = {},
                                                          .wholeTableAtOnce = true,
                                                          .attachments = {},
                                                          .loaded = {}});
             std::vector<std::int32_t> all;
             for (std::int32_t row = 0; row < rows->snapshot().rowCount(); ++row) all.push_back(row);
             rows->removeAll(all, progress);
         },
         "the connection was closed before the deletion was committed; none of them was deleted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().createContacts(kContacts);
        server().exec("INSERT INTO \"Table1\" (firstname) SELECT 'many' FROM generate_series(1, 2000)");
        const auto before = serverRows(server());
        ContactTable o(server().connectionString(), {.busyTimeoutMs = 1000});
        TADOTable& t = o.table;
        const pid_t backend = server().newestClientProcess();
        ASSERT_GT(backend, 0);
        bool stopped = false;
        const std::string error = errorOf([&] {
            c.run(o, [&](std::size_t) {
                stopped = kill(backend, SIGSTOP) == 0;
                return true;
            });
        });
        ASSERT_TRUE(stopped);
        kill(backend, SIGCONT);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        for (int i = 0;
             i < 50 &&
             !server().rows("SELECT pid FROM pg_stat_activity WHERE pid = " + std::to_string(backend)).empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(serverRows(server()), before);
        editField(t, 2, "phone", "after the batch");
        EXPECT_EQ(tableRows(t), serverRows(server()));
    }
}

// A read that lasts: the reading thread is held in the middle of the rows
// until the box's delay has passed, so the box comes up while rows are
// still coming, whatever the machine's speed. Long rows, fewer than a table
// read on a thread of its own: opening reads them all.
TEST_F(ServerTest, ALongReadShowsProgressAndCanBeCancelled) {
    server().createContacts(kContacts);
    fillWithLongRows(server());
    const int rows = static_cast<int>(kContacts.size()) + kLongRows;
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waited for");
        RecordedWaits waits;
        TADOConnection connection;
        connection.setConnectionString(server().connectionString());
        connection.Open();
        const pid_t backend = server().newestClientProcess();
        ASSERT_GT(backend, 0);
        bool held = false;
        waits.onQuietStep = [&] {
            if (held || !streamsRows(server(), backend)) return;
            held = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgressBoxDelayMs + 20);
            while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        waits.answer = [&](const RecordedWaits::Report&) { return !cancel; };
        TADOTable table;
        table.setConnection(&connection);
        table.setTableName("Table1");
        const std::string error = errorOf([&] { table.Open(); });
        waits.answer = [](const RecordedWaits::Report&) { return true; };
        waits.onQuietStep = nullptr;
        ASSERT_TRUE(held) << "the read was never seen streaming";
        EXPECT_EQ(waits.boxes(), (std::vector<std::string>{
                                     "Waiting for the database server.\nTrying to read table 'Table1'...", "done"}));
        if (cancel) {
            EXPECT_EQ(error, "ADOTable1: The attempt to read table 'Table1' was cancelled.");
            EXPECT_FALSE(table.Active());
        } else {
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(table.RecordCount(), rows);
        }
        // The connection serves the next read whole either way.
        TADOTable again;
        again.setConnection(&connection);
        again.setTableName("Table1");
        again.Open();
        EXPECT_EQ(again.RecordCount(), rows);
    }
}

using pgtest::SilentPort;

TEST_F(ServerTest, AServerThatNeverAnswersTheLoginCostsABoundedWaitThatCanBeCancelled) {
    SilentPort silent;
    const std::string port = std::to_string(silent.port());
    const std::string base = "Provider=PostgreSQL;Host=127.0.0.1;Port=" + port + ";Database=contacts;User=tester";
    const std::string server = "the PostgreSQL server '127.0.0.1:" + port + "'";
    // The limit of libpq's own settings holds when the connection string names none.
    const pgtest::ServiceFile services("[silent]\nhost=127.0.0.1\nport=" + port +
                                       "\ndbname=contacts\nuser=tester\nconnect_timeout=2\n");
    struct Case {
        const char* name;
        std::string connection;
        bool cancel;
        std::string server;
        std::string says;
    };
    // When the server was found through a service, the messages add the service's name after its
    // address.
    const std::string viaService = server + " (service 'silent')";
    // A limit of 0 and no limit at all both end by the user's cancel. The last case takes its 2
    // seconds from the service file, since its connection string names no limit.
    const Case cases[] = {
        {"time limit", base + ";Connect Timeout=1", false, server,
         "Could not connect to " + server + " as user 'tester': no answer within 1 s."},
        {"no limit, the user cancels", base + ";Connect Timeout=0", true, server,
         "The attempt to connect to " + server + " as user 'tester' was cancelled."},
        {"no limit given, the user cancels", base, true, server,
         "The attempt to connect to " + server + " as user 'tester' was cancelled."},
        {"the service file's limit", "Provider=PostgreSQL;Service=silent", false, viaService,
         "Could not connect to " + viaService + " as user 'tester': no answer within 2 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedWaits waits;
        // Goes on until the progress box is due. From then on it still says yes in the cases that
        // wait for the time limit, and no in those where the user cancels.
        waits.answer = [&](const RecordedWaits::Report& r) { return r.waitedMs < kProgressBoxDelayMs || !c.cancel; };
        TADOConnection connection;
        connection.setConnectionString(c.connection);
        const std::string error = errorOf([&] { connection.Open(); });
        EXPECT_EQ(error, "ADOConnection1: " + c.says);
        EXPECT_FALSE(connection.Connected());
        // One box in each case: both a time limit reached and a cancel must take it away again.
        EXPECT_EQ(waits.boxes(),
                  (std::vector<std::string>{
                      "Waiting for the database server.\nTrying to connect to " + c.server + "...", "done"}));
        // front() on an empty list is undefined, so the test stops here when no report came.
        ASSERT_FALSE(waits.seen.empty());
        EXPECT_GE(waits.seen.front().waitedMs, kProgressBoxDelayMs) << "a box before the wait was worth one";
    }
}

// The program's own attempt to connect again never shows the box: where the
// user's attempt would, it gives up as if cancelled, to be made again later.
TEST_F(ServerTest, AnAttemptOfTheProgramsOwnGivesUpWhereTheUsersWouldShowTheBox) {
    SilentPort silent;
    const std::string port = std::to_string(silent.port());
    RecordedWaits waits;
    waits.answer = [](const RecordedWaits::Report& r) { return r.waitedMs < 1000; };  // a box: Cancel soon
    TADOConnection connection;
    connection.setConnectionString("Provider=PostgreSQL;Host=127.0.0.1;Port=" + port +
                                   ";Database=contacts;User=tester;Connect Timeout=0");
    std::string error;
    {
        const BackgroundAttempt ours;
        error = errorOf([&] { connection.Open(); });
    }
    EXPECT_EQ(error, "ADOConnection1: The attempt to connect to the PostgreSQL server '127.0.0.1:" + port +
                         "' as user 'tester' was cancelled.");
    EXPECT_EQ(waits.boxes(), std::vector<std::string>{});
    EXPECT_EQ(waits.quietSteps, 0);
}
