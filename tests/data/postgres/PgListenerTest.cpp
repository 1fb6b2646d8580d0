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

// Anyone who can connect may announce on the channel. Each forged "U *" here
// is heard on its own: the next is sent only once the listener has shown the
// change made after it. However many come, one whole read serves them.
TEST_F(Listener, AFloodOfAnnouncementsCostsOneWholeTableReadPerPause) {
    std::mutex mutex;
    std::condition_variable changed;
    int wholeReads = 0;
    std::string shown;  // the first name of contact 1, as last read
    PgListener::Sink sink{[&](std::vector<PgListener::Row> rows, std::uint64_t) {
                              const std::lock_guard lock(mutex);
                              for (const auto& r : rows)
                                  if (r.id == 1 && r.values) shown = r.values->at(1).value_or("");
                              changed.notify_all();
                          },
                          [&](Snapshot rows, std::uint64_t) {
                              const std::lock_guard lock(mutex);
                              ++wholeReads;
                              shown = std::string(rows.text(0, 1));
                              changed.notify_all();
                          },
                          {}};
    PgListener listener(PgConnectionInfo::from(ConnectionString::parse(server().connectionString())), "table1_changes",
                        std::move(sink), ListenerPacing{3600 * 1000, 0});
    ASSERT_TRUE(listener.waitListening(5000));
    listener.setReads(contactReads());
    for (int i = 0; i < 20; ++i) {
        const std::string name = "step " + std::to_string(i);
        server().exec("NOTIFY table1_changes, 'U *'");
        server().exec("UPDATE \"Table1\" SET firstname = '" + name + "' WHERE \"ID\" = 1");
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return shown == name; })) << name;
    }
    const std::lock_guard lock(mutex);
    EXPECT_EQ(wholeReads, 1);
}
