#include <gtest/gtest.h>

#include "ServerTest.h"

using pgtest::ServerTest;

// The helper everything else stands on: a server of our own with the
// README's table, reachable only through its socket, and back after a stop.
TEST_F(ServerTest, HoldsTheContactTableAndSurvivesARestart) {
    server().createContacts({{"Ann", "Lee", std::nullopt, "1"}, {"Jürgen", "Groß", "Straße 1", ""}});
    EXPECT_EQ(server().rows("SELECT * FROM \"Table1\" ORDER BY \"ID\""),
              (std::vector<std::string>{"1|Ann|Lee|<null>|1", "2|Jürgen|Groß|Straße 1|"}));
    EXPECT_EQ(server().rows("SHOW listen_addresses"), std::vector<std::string>{""});
    EXPECT_THROW(server().exec("INSERT INTO \"Table1\" (\"ID\", firstname) VALUES (7, 'x')"), std::runtime_error)
        << "IDs come from the server only";

    server().stop();
    EXPECT_THROW(server().rows("SELECT 1"), std::runtime_error);
    server().start();
    EXPECT_EQ(server().rows("SELECT count(*) FROM \"Table1\""), std::vector<std::string>{"2"});
}
