#pragma once
// Follows what other programs store in one table of a SQLite file, on a
// thread with its own read-only connection. Every kPollMs it asks the file
// whether anyone committed (PRAGMA data_version, which costs no read of the
// table); when someone did, it reads every row once in one read transaction
// and compares each with a fingerprint kept from last time (its ID and a
// hash of its fields), handing over only the rows that were added, changed
// or deleted. The window thread never waits for it.
//
// The connection is opened, and the file's version taken, before the
// snapshot is read: if nobody committed between then and the first pass,
// that pass is the snapshot's state; otherwise the whole table is handed over
// once to be compared with the snapshot.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RowReader.h"
#include "Snapshot.h"
#include "StorageGateway.h"

struct sqlite3;

class SqliteWatch {
public:
    static constexpr int kPollMs = 200;

    struct Plan {
        std::string path;
        std::string sql;  // the SELECT of readRows' columns, in row id order
        RowLayout layout;
        // The owner's write clock, taken before each pass (RowChange::readAt).
        std::function<std::uint64_t()> clock;
        std::function<void(std::vector<RowChange>)> changed;
        std::function<void(Snapshot, std::vector<std::int64_t>, std::uint64_t readAt)> wholeTable;
    };

    // Opens the connection and takes the file's version; nullptr when the
    // file cannot be opened a second time (it is then not followed).
    static std::unique_ptr<SqliteWatch> beforeReading(const std::string& path);
    ~SqliteWatch();
    SqliteWatch(const SqliteWatch&) = delete;
    SqliteWatch& operator=(const SqliteWatch&) = delete;

    // Starts following, once the snapshot is complete.
    void start(Plan plan);
    bool started() const { return thread_.joinable(); }
    // Compares every row now, without waiting for a commit.
    void passNow();

private:
    explicit SqliteWatch(sqlite3* db) : db_(db) {}
    void run();
    // The version now; false when the file is busy (asked again next time).
    bool version(std::int64_t& out) const;
    // One pass over every row in one read transaction; false when the file
    // was busy or the read failed (tried again at the next commit or poll).
    bool pass(bool first);
    struct Fingerprint {
        std::int64_t id;
        std::uint64_t hash;
    };

    sqlite3* db_;
    Plan plan_;
    std::int64_t version_ = 0;
    std::vector<Fingerprint> fingerprints_;  // ascending by id
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool passNow_ = false;
    std::thread thread_;
};
