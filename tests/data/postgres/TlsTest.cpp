// The contact table over TCP with TLS: libpq's sslmode as the connection
// string names it, against a server that takes TCP connections only over TLS.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ContactTable.h"
#include "DataError.h"
#include "PgTestServer.h"

namespace {

class TlsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. An exception from starting the server is kept as text rather
    // than let out, so that SetUp can decide for each test whether it means a skip or a failure.
    static void SetUpTestSuite() {
        try {
            server_ = std::make_unique<pgtest::Server>(pgtest::Options{.tls = true});
            server_->createContacts({{"Ann", "Lee", "1 Road", "555"}, {"Bo", "Lund", std::nullopt, "556"}});
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    static void TearDownTestSuite() { server_.reset(); }
    // Both FAIL and GTEST_SKIP return from here, and googletest then leaves out the test body, so
    // no body reaches server() while the pointer is null.
    void SetUp() override {
        if (server_) return;
        if (pgtest::mustRun()) FAIL() << failure_;
        GTEST_SKIP() << failure_;
    }
    static pgtest::Server& server() { return *server_; }

private:
    // Static because googletest builds a new fixture object for each test. Rows that one test
    // inserts therefore stay visible to the next.
    static inline std::unique_ptr<pgtest::Server> server_;
    static inline std::string failure_;
};

// Connections of this server's clients that travel over TLS.
int tlsClients(pgtest::Server& s) {
    // client_addr is null for Unix-socket sessions, which keeps them out of the count. count(*)
    // without grouping gives exactly one row, so at(0) has a number to parse even when nobody is
    // connected.
    return std::stoi(s.rows("SELECT count(*) FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) "
                            "WHERE s.ssl AND a.client_addr IS NOT NULL")
                         .at(0));
}

TEST_F(TlsTest, ModesThatAcceptTheServerReadAndWriteOverTls) {
    const std::string root = "SSL Root Cert=" + server().certificateFile();
    struct Case {
        const char* name;
        std::string host;
        std::string extra;
    };
    const Case cases[] = {
        {"no mode given (prefer)", "127.0.0.1", ""},
        {"require", "127.0.0.1", "SSL Mode=require"},
        {"verify-ca", "127.0.0.1", "SSL Mode=verify-ca;" + root},
        {"verify-full", "localhost", "SSL Mode=verify-full;" + root},
    };
    // Starts at the two contacts from SetUpTestSuite. Every pass adds one row, so the four cases
    // expect 2, 3, 4 and 5; a new case that inserts nothing would break the next one's count.
    int rows = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactTable o(server().tcpConnectionString(c.host, c.extra));
        EXPECT_EQ(o.table.RecordCount(), rows++);
        // The table object lives for one pass only, so a count of 1 also shows that the previous
        // pass has closed its connection.
        EXPECT_EQ(tlsClients(server()), 1);
        o.table.InsertRecord({std::nullopt, "Tls", c.name, "x", "y"});
        // Asks the server itself, not the table object that did the insert. The case name goes
        // into the SQL unescaped, so it must hold no single quote, and it must be unique for the
        // count to be 1.
        EXPECT_EQ(server().rows("SELECT count(*) FROM \"Table1\" WHERE lastname = '" + std::string(c.name) + "'"),
                  std::vector<std::string>{"1"});
    }
}

TEST_F(TlsTest, ModesThatRefuseTheServerSaySoAndNameServerAndUser) {
    struct Case {
        const char* name;
        std::string host;
        std::string extra;
        const char* reason;  // libpq's words, part of the message
    };
    // Each verify-full case breaks one thing only: the first has the right root but an address in
    // place of the name, the second the right name but a foreign root.
    const Case cases[] = {
        {"disable (the server takes TLS only)", "127.0.0.1", "SSL Mode=disable", "no encryption"},
        {"verify-full by address, certificate names localhost", "127.0.0.1",
         "SSL Mode=verify-full;SSL Root Cert=" + server().certificateFile(), "does not match host name"},
        {"verify-full against another authority", "localhost",
         "SSL Mode=verify-full;SSL Root Cert=" + server().otherCertificateFile(), "certificate verify failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TADOConnection connection;
        connection.setConnectionString(server().tcpConnectionString(c.host, c.extra));
        std::string message;
        // If Open succeeds, the message stays empty and the searches below fail, so no separate
        // check for a missing exception is needed.
        try {
            connection.Open();
        } catch (const EDatabaseError& e) {
            message = e.what();
        }
        // This local hides the fixture's server(), hence the explicit this->.
        const std::string server = c.host + ":" + std::to_string(this->server().port());
        EXPECT_NE(message.find("PostgreSQL server '" + server + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("user 'tester'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_FALSE(connection.Connected());
    }
}

// The README's service-file example, as a user would have it: every setting
// in the service file, the root of trust where libpq looks by default
// (PGSSLROOTCERT standing in for ~/.postgresql/root.crt), and a server that
// offers TLS but would also talk without it. The program adds nothing of its
// own that would override them.
TEST(ServiceFileTls, AServiceFilesTlsSettingIsKept) {
    std::unique_ptr<pgtest::Server> server;
    try {
        // With plain TCP allowed, a lost sslmode would fall back to libpq's default, which does
        // not verify the certificate, and the first block below would connect instead of failing.
        server = std::make_unique<pgtest::Server>(pgtest::Options{.tls = true, .plainTcpToo = true});
        server->createContacts({{"Ann", "Lee", "1 Road", "555"}});
    } catch (const std::exception& e) {
        if (pgtest::mustRun()) FAIL() << e.what();
        GTEST_SKIP() << e.what();
    }
    const std::string port = std::to_string(server->port());
    const pgtest::ServiceFile services("[contacts]\nhost=localhost\nport=" + port +
                                       "\ndbname=contacts\nuser=tester\nsslmode=verify-full\n");
    const std::string settings = "Provider=PostgreSQL;Service=contacts";
    // One row per TCP session instead of a count: a single "t" means one client over TLS, "f" one
    // without.
    const std::string tlsOfClients =
        "SELECT s.ssl FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) "
        "WHERE a.client_addr IS NOT NULL";
    {
        SCOPED_TRACE("a root of trust that did not sign the server's certificate");
        const pgtest::ScopedEnv root("PGSSLROOTCERT", server->otherCertificateFile().c_str());
        TADOConnection connection;
        connection.setConnectionString(settings);
        std::string message;
        try {
            connection.Open();
        } catch (const EDatabaseError& e) {
            message = e.what();
        }
        // The query after << runs only when the expectation fails.
        EXPECT_FALSE(connection.Connected())
            << "connected with TLS: " << ::testing::PrintToString(server->rows(tlsOfClients));
        EXPECT_NE(message.find("the PostgreSQL server 'localhost:" + port + "' (service 'contacts') as user 'tester'"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("certificate verify failed"), std::string::npos) << message;
    }
    {
        SCOPED_TRACE("the server's own root of trust");
        const pgtest::ScopedEnv root("PGSSLROOTCERT", server->certificateFile().c_str());
        ContactTable o(settings);
        EXPECT_EQ(o.table.FieldByName("firstname").AsString(), "Ann");
        EXPECT_EQ(server->rows(tlsOfClients), std::vector<std::string>{"t"});
    }
}

}  // namespace
