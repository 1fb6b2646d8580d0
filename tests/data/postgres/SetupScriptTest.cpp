// The administrator's setup script on a real server: members of its group
// role work through the data layer, others are refused, and every committed
// change is announced with the IDs of its rows.
#include <gtest/gtest.h>

#include <poll.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "ContactTable.h"
#include "ErrorOf.h"
#include "ServerTest.h"

using pgtest::ServerTest;

namespace {

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// When this throws, the message has been copied into the exception before the unique_ptr finishes
// the connection.
Conn connect(const std::string& conninfo) {
    Conn c(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
    return c;
}

void run(PGconn* c, const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.c_str()), &PQclear);
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c));
}

// The payloads that arrive on the channel within the time given.
std::vector<std::string> announcements(PGconn* c, std::chrono::milliseconds within) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + within;
    // Takes what has already arrived, then sleeps in poll until more comes or the time is up. It
    // uses the whole time even when enough was heard, so an announcement too many is caught as
    // well.
    for (;;) {
        PQconsumeInput(c);
        while (PGnotify* n = PQnotifies(c)) {
            if (std::string(n->relname) == "table1_changes") got.emplace_back(n->extra);
            PQfreemem(n);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return got;
        pollfd fd{PQsocket(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// The payloads that arrive on the channel before `last`, which the test sends itself after its changes.
std::vector<std::string> announcementsBefore(PGconn* c, const std::string& last) {
    std::vector<std::string> got;
    for (;;) {
        PQconsumeInput(c);
        while (PGnotify* n = PQnotifies(c)) {
            const std::string payload = std::string(n->relname) == "table1_changes" ? n->extra : "";
            PQfreemem(n);
            if (payload == last) return got;
            got.push_back(payload);
        }
        pollfd fd{PQsocket(c), POLLIN, 0};
        if (poll(&fd, 1, 60000) == 0) return got;  // a server that stopped talking: the comparison fails
    }
}

class SetupScript : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the server is used.
        if (IsSkipped() || HasFatalFailure()) return;
        server().createContacts({{"Ann", "Lee", "1 Road", "555"}, {"Bo", "Ng", std::nullopt, "556"}});
    }

    // No password is needed: the access rules trust each role on the socket except locked.
    std::string roleConnectionString(const std::string& role) {
        return "Provider=PostgreSQL;Host=" + server().socketDir() + ";Port=" + std::to_string(server().port()) +
               ";Database=" + server().database() + ";User=" + role;
    }
};

TEST_F(SetupScript, EveryCommittedChangeIsAnnouncedWithItsRowsIds) {
    Conn listener = connect(server().conninfo());
    // LISTEN comes before the first write, because a session hears only what is committed after it
    // began to listen.
    run(listener.get(), "LISTEN table1_changes");
    Conn writer = connect(server().conninfo());
    // Each call commits by itself, so the announcements come in this order. The fixture made rows
    // 1 and 2, so this one is row 3.
    run(writer.get(), "INSERT INTO \"Table1\" (firstname) VALUES ('Cy')");
    run(writer.get(), "UPDATE \"Table1\" SET phone = '1' WHERE \"ID\" IN (1, 2)");
    run(writer.get(), "DELETE FROM \"Table1\" WHERE \"ID\" = 3");
    run(writer.get(), "BEGIN; UPDATE \"Table1\" SET phone = 'x'; ROLLBACK");
    run(writer.get(), "UPDATE \"Table1\" SET phone = '2' WHERE false");
    run(writer.get(), "INSERT INTO \"Table1\" (firstname) SELECT 'many' FROM generate_series(1, 501)");
    const auto got = announcements(listener.get(), std::chrono::seconds(2));
    // A rolled-back change and one that touched no row say nothing; a
    // statement over too many rows to name asks for a whole re-read.
    EXPECT_EQ(got, (std::vector<std::string>{"I 3", "U 1,2", "D 3", "I *"}));
}

TEST_F(SetupScript, ACardsChangeIsAnnouncedAsAChangeOfItsContact) {
    server().exec("INSERT INTO \"Table1\" (firstname) SELECT 'many' FROM generate_series(1, 501)");
    Conn listener = connect(server().conninfo());
    run(listener.get(), "LISTEN table1_changes");
    Conn writer = connect(server().conninfo());
    run(writer.get(), "INSERT INTO \"Table1_cards\" VALUES (1, 'a', 'A', 1), (2, 'b', 'B', 1)");
    run(writer.get(), "UPDATE \"Table1_cards\" SET body = 'A2' WHERE row_id = 1");
    run(writer.get(), "DELETE FROM \"Table1_cards\" WHERE row_id = 1");
    // Removed with its contact: the contact's own announcement says it all.
    run(writer.get(), "DELETE FROM \"Table1\" WHERE \"ID\" = 2");
    run(writer.get(), "INSERT INTO \"Table1_cards\" SELECT \"ID\", \"ID\"::text, '', 1 FROM \"Table1\"");
    run(writer.get(), "NOTIFY table1_changes, 'done'");
    const auto got = announcementsBefore(listener.get(), "done");
    EXPECT_EQ(got, (std::vector<std::string>{"U 1,2", "U 1", "U 1", "D 2", "U *"}));
}

TEST_F(SetupScript, MembersOfTheGroupRoleWorkAndOthersAreRefused) {
    // Roles belong to the whole server and outlive the table, so leftovers of a broken-off run are
    // dropped first.
    server().exec(
        "DROP ROLE IF EXISTS ann; DROP ROLE IF EXISTS eve;"
        "CREATE ROLE ann LOGIN; GRANT contact_book_users TO ann; CREATE ROLE eve LOGIN;");
    {
        ContactTable ann(roleConnectionString("ann"));
        TADOTable& table = ann.table;
        // Dee becomes row 3. First then leads to row 1, whose phone changes, and Last to row 3,
        // which is deleted again; rows 1 and 2 remain.
        table.InsertRecord({std::nullopt, "Dee", std::nullopt, std::nullopt, std::nullopt});
        table.First();
        table.Edit();
        table.FieldByName("phone").setAsString("557");
        table.Post();
        table.Last();
        table.Delete();
    }
    EXPECT_EQ(server().rows("SELECT \"ID\", firstname, phone FROM \"Table1\" ORDER BY \"ID\""),
              (std::vector<std::string>{"1|Ann|557", "2|Bo|556"}));

    // Made without opening, so that the refusal comes inside errorOf.
    ContactTable eve(roleConnectionString("eve"), {.open = false});
    const std::string refused = errorOf([&] { eve.open(); });
    std::string lower = refused;
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("permission denied"), std::string::npos) << refused;
    server().exec("DROP ROLE ann; DROP ROLE eve;");
}

TEST_F(SetupScript, RunningItAgainKeepsTheRowsAndTheirCards) {
    server().exec("INSERT INTO \"Table1_cards\" VALUES (1, 'a', 'A', 1)");
    server().exec(pgtest::setupSql());
    EXPECT_EQ(server().rows("SELECT count(*) FROM \"Table1\""), (std::vector<std::string>{"2"}));
    EXPECT_EQ(server().rows("SELECT row_id, key FROM \"Table1_cards\""), (std::vector<std::string>{"1|a"}));
}

}  // namespace
