// The change listener on a real server set up by the administrator's script:
// it hears each committed change, reads just the rows named (a deleted one as
// gone), reads the whole table for a big statement and after a break, comes
// back by itself when the server does, and stops at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "PgConnectionInfo.h"
#include "PgListener.h"
#include "ConnectionString.h"
#include "ServerTest.h"

using pgtest::ServerTest;

namespace {

using Clock = std::chrono::steady_clock;

// What the listener handed over, as "id|first|last" or "id gone"; a whole
// table read as "whole:" and its row count.
class Heard {
public:
    PgListener::Sink sink() {
        return {[this](std::vector<PgListener::Row> rows, std::uint64_t) {
                    const std::lock_guard lock(mutex_);
                    for (const auto& r : rows)
                        said_.push_back(r.values ? std::to_string(r.id) + "|" + r.values->at(1).value_or("<null>") +
                                                       "|" + r.values->at(2).value_or("<null>")
                                                 : std::to_string(r.id) + " gone");
                    changed_.notify_all();
                },
                [this](Snapshot rows, std::uint64_t) {
                    const std::lock_guard lock(mutex_);
                    said_.push_back("whole:" + std::to_string(rows.rowCount()));
                    changed_.notify_all();
                },
                {}};
    }
    // Waits until `count` things were heard; all heard so far.
    std::vector<std::string> awaitCount(std::size_t count, int ms) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return said_.size() >= count; });
        return said_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> said_;
};

PgListener::Reads contactReads() {
    const std::string list = "\"ID\"::text, firstname::text, lastname::text, address::text, phone::text";
    return {"SELECT " + list + " FROM \"Table1\" WHERE \"ID\" = ANY($1::int8[])",
            "SELECT " + list + " FROM \"Table1\" ORDER BY \"ID\"", 5, 0};
}

bool waitFor(const std::function<bool()>& ready, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Listener : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server().createContacts({{"Ann", "Lee", "1 Road", "555"}, {"Bo", "Ng", std::nullopt, "556"}});
    }
    std::unique_ptr<PgListener> listen(Heard& heard) {
        auto listener =
            std::make_unique<PgListener>(PgConnectionInfo::from(ConnectionString::parse(server().connectionString())),
                                         "table1_changes", heard.sink());
        EXPECT_TRUE(listener->waitListening(5000));
        return listener;
    }
};

}  // namespace

TEST_F(Listener, HearsEachCommittedChangeAndReadsJustThoseRows) {
    Heard heard;
    auto listener = listen(heard);
    listener->setReads(contactReads());
    server().exec("INSERT INTO \"Table1\" (firstname, lastname) VALUES ('Cy', 'Lee 😀')");
    EXPECT_EQ(heard.awaitCount(1, 2000), std::vector<std::string>{"3|Cy|Lee 😀"});
    // A rolled-back change is never announced; one statement over two rows is one read.
    server().exec("BEGIN; UPDATE \"Table1\" SET firstname = 'No'; ROLLBACK;");
    server().exec("UPDATE \"Table1\" SET lastname = NULL WHERE \"ID\" IN (1, 2)");
    server().exec("DELETE FROM \"Table1\" WHERE \"ID\" = 3");
    EXPECT_EQ(heard.awaitCount(4, 2000),
              (std::vector<std::string>{"3|Cy|Lee 😀", "1|Ann|<null>", "2|Bo|<null>", "3 gone"}));
    // Past 500 rows the trigger names none: the whole table is read.
    server().exec("INSERT INTO \"Table1\" (firstname) SELECT 'many' FROM generate_series(1, 600)");
    EXPECT_EQ(heard.awaitCount(5, 5000).back(), "whole:602");
}

TEST_F(Listener, AnnouncementsHeardBeforeTheReadsAreKnownAreReadThen) {
    Heard heard;
    auto listener = listen(heard);
    server().exec("UPDATE \"Table1\" SET firstname = 'Anna' WHERE \"ID\" = 1");
    EXPECT_TRUE(heard.awaitCount(1, 300).empty());
    listener->setReads(contactReads());
    EXPECT_EQ(heard.awaitCount(1, 2000), std::vector<std::string>{"1|Anna|Lee"});
}

// Announcements made while it was away are lost: once back it reads the
// whole table, which holds them.
TEST_F(Listener, ComesBackAfterTheServerWasAwayAndReadsTheWholeTable) {
    Heard heard;
    auto listener = listen(heard);
    listener->setReads(contactReads());
    ASSERT_TRUE(listener->online());
    server().stop();
    EXPECT_TRUE(waitFor([&] { return !listener->online(); }, 5000));
    server().start();
    server().exec("DELETE FROM \"Table1\" WHERE \"ID\" = 1");
    EXPECT_TRUE(waitFor([&] { return listener->online(); }, 40000));
    EXPECT_EQ(heard.awaitCount(1, 5000), std::vector<std::string>{"whole:1"});
    server().exec("UPDATE \"Table1\" SET firstname = 'Bob' WHERE \"ID\" = 2");
    EXPECT_EQ(heard.awaitCount(2, 2000).back(), "2|Bob|Ng");
}

// A table opened while the listener could not connect yet may miss changes:
// its first LISTEN reads the whole table.
TEST_F(Listener, ATableReadBeforeItListensIsReadAgainOnceItDoes) {
    server().stop();
    Heard heard;
    PgListener listener(PgConnectionInfo::from(ConnectionString::parse(server().connectionString())), "table1_changes",
                        heard.sink());
    listener.setReads(contactReads());
    listener.tableReadBegins();
    EXPECT_FALSE(listener.waitListening(300));
    server().start();
    EXPECT_EQ(heard.awaitCount(1, 40000), std::vector<std::string>{"whole:2"});
}

TEST_F(Listener, StopsAtOnceWhileWaitingToConnectAgain) {
    Heard heard;
    auto listener = listen(heard);
    server().stop();
    ASSERT_TRUE(waitFor([&] { return !listener->online(); }, 5000));
    const auto start = Clock::now();
    listener.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
    server().start();
}
