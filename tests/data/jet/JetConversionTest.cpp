// Converting a Jet file to the program's own format: what the converted
// file holds, the backup, refusals, and a conversion killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "DataError.h"
#include "JetConversion.h"
#include "JetFixtures.h"
#include "Support.h"
#include "TADOConnection.h"

using namespace jetfixture;

namespace {

const std::vector<std::string> kFields = {"firstname", "lastname", "address", "phone"};

// Rows of an SQLite Table1 as "ID|...", Null as <null>.
std::vector<std::string> sqliteRows(const std::filesystem::path& file) {
    RawDb db(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY rowid", -1,
                       &st, nullptr);
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < 5; ++c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            line += (c ? "|" : "") + (t ? std::string(t) : std::string("<null>"));
        }
        out.push_back(line);
    }
    sqlite3_finalize(st);
    return out;
}

std::vector<std::string> rowsOf(const Table& t) {
    std::vector<std::string> out;
    for (const Row& row : t.rows) {
        std::string line;
        for (std::size_t f = 0; f < row.size(); ++f) line += (f ? "|" : "") + row[f].value_or("<null>");
        out.push_back(line);
    }
    return out;
}

bool isSqlite(const std::filesystem::path& file) {
    const auto b = fileBytes(file);
    return b.size() >= 16 && std::equal(b.begin(), b.begin() + 15, "SQLite format 3");
}

}  // namespace

TEST(JetConversion, KeepsRowsIdsAndNullsAndTheOriginalBytes) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/Database1.mdb";
    Table table = contactsTable(sampleContacts());
    table.rows.push_back({"500", "", std::nullopt, "Ā一ĀЖ", ""});
    saveFile(file, writeJet4({table}));
    const auto original = fileBytes(file);

    const std::string backup = jet::convertToSqlite(file.string(), "Table1", kFields);
    EXPECT_EQ(backup, dir.path().toStdString() + "/Database1.jet-backup.mdb");
    EXPECT_EQ(fileBytes(backup), original);
    EXPECT_EQ(sqliteRows(file), rowsOf(table));
    EXPECT_EQ(robust::integrityCheck(file), "ok");
    RawDb db(file);
    db.exec("INSERT INTO Table1(firstname) VALUES('next')");
    EXPECT_EQ(db.scalar("SELECT max(ID) FROM Table1"), "501");  // new IDs go on after the largest

    // A second Jet file converted in the same folder keeps the first backup.
    saveFile(file, writeJet4({contactsTable({{"1", "a", "b", "c", "d"}})}));
    EXPECT_EQ(jet::convertToSqlite(file.string(), "Table1", kFields),
              dir.path().toStdString() + "/Database1.jet-backup-2.mdb");
    EXPECT_EQ(fileBytes(backup), original);
    const auto leftovers = std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                                         std::filesystem::directory_iterator());
    EXPECT_EQ(leftovers, 3);
}

TEST(JetConversion, RefusedWhileAnotherProgramHasTheFileOpen) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/Database1.mdb";
    saveFile(file, writeJet4({contactsTable(sampleContacts())}));
    const auto original = fileBytes(file);
    auto refusal = [&] {
        try {
            jet::convertToSqlite(file.string(), "Table1", kFields);
        } catch (const EDatabaseError& e) {
            return std::string(e.what());
        }
        return std::string();
    };

    std::ofstream(dir.path().toStdString() + "/Database1.ldb") << "lock";
    EXPECT_NE(refusal().find("is open in another program"), std::string::npos);
    std::filesystem::remove(dir.path().toStdString() + "/Database1.ldb");

    // A byte-range lock held by another process.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(file.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x10000000;
        lock.l_len = 1;
        fcntl(fd, F_SETLK, &lock);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_NE(refusal().find("is open in another program"), std::string::npos);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    EXPECT_EQ(fileBytes(file), original);
    EXPECT_FALSE(std::filesystem::exists(dir.path().toStdString() + "/Database1.jet-backup.mdb"));
    EXPECT_EQ(refusal(), "");  // converts once the other program is gone
    EXPECT_TRUE(isSqlite(file));
}

// SIGKILL at random moments of a conversion: the file's name always holds
// either the Jet file, byte for byte, or the whole converted database, and
// the Jet bytes always survive under one of the two names.
TEST(JetConversion, KilledAtAnyMomentLosesNothing) {
    constexpr int kKills = 120;
    QTemporaryDir dir;
    std::vector<Row> rows;
    for (int i = 1; i <= 6000; ++i)
        rows.push_back({std::to_string(i), "First" + std::to_string(i), "Läst", "Street " + std::to_string(i), "555"});
    const Table table = contactsTable(rows);
    const auto jetBytes = writeJet4({table});
    const std::filesystem::path file = dir.path().toStdString() + "/Database1.mdb";
    const std::filesystem::path backup = dir.path().toStdString() + "/Database1.jet-backup.mdb";

    // How long one conversion takes, to spread the kills over it.
    saveFile(file, jetBytes);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(robust::waitFor(robust::spawn({CONVERT_WORKER, file.string()})), 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const auto expected = rowsOf(table);

    std::mt19937 random(1414);
    int jetKept = 0, converted = 0, finished = 0;
    for (int k = 0; k < kKills; ++k) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
            std::filesystem::remove(e.path());
        saveFile(file, jetBytes);
        const pid_t pid = robust::spawn({CONVERT_WORKER, file.string()});
        // Every other kill aims at the last fifth, where the files change names.
        const long span = took.count();
        const long delay = k % 2 ? static_cast<long>(random() % (span + 1))
                                 : span * 4 / 5 + static_cast<long>(random() % (span / 4 + 1));
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(pid, SIGKILL);
        const int status = robust::waitFor(pid);
        if (WIFEXITED(status)) ++finished;

        ASSERT_TRUE(std::filesystem::exists(file)) << "kill " << k;
        if (fileBytes(file) == jetBytes) {
            ++jetKept;
        } else {
            ASSERT_TRUE(isSqlite(file)) << "kill " << k;
            ASSERT_EQ(robust::integrityCheck(file), "ok");
            ASSERT_EQ(sqliteRows(file), expected);
            ASSERT_EQ(fileBytes(backup), jetBytes) << "kill " << k;
            ++converted;
        }
        if (std::filesystem::exists(backup)) {
            ASSERT_EQ(fileBytes(backup), jetBytes);
        }
    }
    std::cout << "conversion killed " << kKills << " times (" << took.count() / 1000 << " ms each): Jet file kept "
              << jetKept << ", converted " << converted << ", finished before the kill " << finished << "\n";
    EXPECT_GT(jetKept, 0);
    EXPECT_GT(converted, 0);
}

// Text outside the Basic Multilingual Plane reaches the converted file as
// written, not as "??".
TEST(JetConversion, KeepsTextOutsideTheBmp) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/Database1.mdb";
    const Table table =
        contactsTable({{"1", "😀", "𝄞 Clef", "𠀀 Road 5", "☎ 😀"}, {"2", "Ann", "Lee", "", std::nullopt}});
    saveFile(file, writeJet4({table}, {TextForm::Plain}));
    jet::convertToSqlite(file.string(), "Table1", kFields);
    EXPECT_EQ(sqliteRows(file), rowsOf(table));
}

// A group other than ours that a file of ours may be given: any as root,
// else one we belong to; ours when there is none.
gid_t anotherGroup() {
    if (geteuid() == 0) return getegid() + 4242;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (gid_t g : groups)
        if (g != getegid()) return g;
    return getegid();
}

// The converted file is the user's file as before: its mode and group stay,
// whatever the umask; only the bytes change.
TEST(JetConversion, ConvertedFileKeepsTheOriginalsModeAndGroup) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/Database1.mdb";
    struct Case {
        mode_t mode;
        gid_t group;
    };
    const mode_t umaskBefore = umask(077);
    for (const Case& c :
         {Case{0644, getegid()}, Case{0640, anotherGroup()}, Case{0664, anotherGroup()}, Case{0600, getegid()}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " group " + std::to_string(c.group));
        for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
            std::filesystem::remove(e.path());
        saveFile(file, writeJet4({contactsTable(sampleContacts())}));
        ASSERT_EQ(chown(file.c_str(), static_cast<uid_t>(-1), c.group), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);

        jet::convertToSqlite(file.string(), "Table1", kFields);
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        ASSERT_TRUE(isSqlite(file));
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_gid, c.group);
    }
    umask(umaskBefore);
}

namespace {

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Starts a conversion and waits until it is writing its database (the
// journal is there): the moment a kill leaves both behind.
pid_t conversionWriting(const std::filesystem::path& file) {
    const auto before = namesIn(file.parent_path());
    const pid_t pid = robust::spawn({CONVERT_WORKER, file.string()});
    for (int waited = 0; waited < 60000; ++waited) {
        for (const std::string& name : namesIn(file.parent_path()))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0 &&
                std::find(before.begin(), before.end(), name) == before.end())
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    robust::waitFor(pid);
    return -1;
}

}  // namespace

// A conversion killed part-way leaves its unfinished database and journal;
// the next start removes them, but not a conversion running meanwhile in
// another process, nor files that only look like ours.
TEST(JetConversion, NextStartRemovesWhatAKilledConversionLeft) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const std::filesystem::path file = folder / "Database1.mdb";
    std::vector<Row> rows;
    for (int i = 1; i <= 60000; ++i)
        rows.push_back(
            {std::to_string(i), "First" + std::to_string(i), "Läst", "Street " + std::to_string(i), "555 0100"});
    const Table table = contactsTable(rows);
    saveFile(file, writeJet4({table}));
    const auto untouched = namesIn(folder);

    const pid_t killed = conversionWriting(file);
    ASSERT_GT(killed, 0);
    kill(killed, SIGKILL);
    robust::waitFor(killed);
    const auto leftovers = namesIn(folder);
    ASSERT_EQ(leftovers.size(), untouched.size() + 2) << "the database and its journal";

    const std::vector<std::string> alike = {"Database1.mdb.converting-notes1", "Database1.mdb.converting-2024.txt",
                                            "Other.mdb.converting-AbC123"};
    std::ofstream(folder / alike[0]) << "the user's own notes";
    std::ofstream(folder / alike[1]);
    std::ofstream(folder / alike[2]);
    const pid_t running = conversionWriting(file);
    ASSERT_GT(running, 0);
    kill(running, SIGSTOP);
    const auto whileRunning = namesIn(folder);

    {
        TADOConnection connection;
        connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string());
        connection.Open();
    }
    std::vector<std::string> expected;
    std::set_difference(whileRunning.begin(), whileRunning.end(), leftovers.begin(), leftovers.end(),
                        std::back_inserter(expected));
    expected.insert(expected.end(), untouched.begin(), untouched.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);

    kill(running, SIGCONT);
    const int status = robust::waitFor(running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sqliteRows(file), rowsOf(table));
}
