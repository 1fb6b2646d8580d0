// Files that are not what the program expects, and files that change under
// it: each gives one clear error naming what is wrong, never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <random>

#include "DataError.h"
#include "ContactTable.h"
#include "Support.h"

using namespace robust;

namespace {

// Opening for output drops whatever the file held. The stream is a temporary, so it is flushed and
// closed at the end of the statement, before a caller opens the file.
void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixed seed gives the same garbage on each run, so a failure can be repeated.
std::string randomBytes(std::size_t n) {
    std::mt19937 rng(99);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

void makeSchema(const fs::path& file, const std::string& sql) {
    RawDb db(file);
    db.exec(sql);
}

// Overwrites the root page of Table1 with garbage.
void damageTablePage(const fs::path& file) {
    createContacts(file, 3000);
    std::int64_t root = 0, pageSize = 0;
    {
        // The root page and page size come from the file itself; this connection's scope ends
        // before the raw write below.
        RawDb db(file);
        root = std::stoll(db.scalar("SELECT rootpage FROM sqlite_schema WHERE name = 'Table1'"));
        pageSize = std::stoll(db.scalar("PRAGMA page_size"));
    }
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so root 2 with 4096-byte pages starts at byte 4096. The first 8
    // bytes of the page stay, which leaves the page type readable; in this example the garbage
    // covers bytes 4104 to 8191, 4088 in all.
    f.seekp((root - 1) * pageSize + 8);
    const std::string junk = randomBytes(static_cast<std::size_t>(pageSize) - 8);
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void truncateTo(const fs::path& file, double share) {
    createContacts(file, 3000);
    // The product is cut to whole bytes: a share of 0.0001 turns 204800 bytes into 20, less than
    // SQLite's 100-byte header, while 0.5 keeps the header and loses the later pages.
    fs::resize_file(file, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(file)) * share));
}

// One way to spoil a database: make gets the path where the file is expected and may leave nothing
// there, a damaged file or even a folder. Each entry of named is searched for separately, so their
// order in the message does not matter.
struct BadFile {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::vector<std::string> named;  // must appear in the message; "@" is the file's absolute path
};

TEST(DamagedFiles, OpeningGivesOneClearErrorNamingTheFileOrTable) {
    const BadFile cases[] = {
        {"missing file", [](const fs::path&) {}, {"@"}},
        // SQLite reads an empty file as an empty database.
        {"empty file", [](const fs::path& f) { writeBytes(f, ""); }, {"@", "Table1"}},
        {"random bytes", [](const fs::path& f) { writeBytes(f, randomBytes(8192)); }, {"@"}},
        {"text file", [](const fs::path& f) { writeBytes(f, "firstname;lastname\nAnn;Lee\n"); }, {"@"}},
        {"cut inside the header", [](const fs::path& f) { truncateTo(f, 0.0001); }, {"@"}},
        {"cut in half", [](const fs::path& f) { truncateTo(f, 0.5); }, {"@"}},
        {"damaged table page", damageTablePage, {"@"}},
        {"no Table1",
         [](const fs::path& f) { makeSchema(f, "CREATE TABLE Contacts(ID INTEGER PRIMARY KEY)"); },
         {"@", "Table1"}},
        {"Table1 without phone",
         [](const fs::path& f) {
             makeSchema(f, "CREATE TABLE Table1(ID INTEGER PRIMARY KEY, firstname, lastname, address)");
         },
         {"phone", "Table1"}},
        {"Table1 is a view of nothing",
         [](const fs::path& f) { makeSchema(f, "CREATE VIEW Table1 AS SELECT * FROM Missing"); },
         {"@"}},
        {"folder named like the file", [](const fs::path& f) { fs::create_directory(f); }, {"@"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("robust-bad");
        c.make(dir.file());
        InFolder in(dir.path());
        // Opening is put off so that the error arises inside the try block, and so that t still
        // exists afterwards for the check that it stayed inactive.
        ContactTable t(kProgramConnection, {.open = false});
        try {
            t.open();
            ADD_FAILURE() << "opened";
        } catch (const EDatabaseError& e) {
            const std::string message = e.what();
            for (const auto& part : c.named) {
                const std::string expected = part == "@" ? dir.file().string() : part;
                EXPECT_NE(message.find(expected), std::string::npos) << message << "\nshould name " << expected;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a data-layer error: " << e.what();
        }
        EXPECT_FALSE(t.table.Active());
    }
}

// These tables have every field the program needs but differ in shape. Each must open, show its
// one row and take an edit that reaches the file.
TEST(DamagedFiles, OddButUsableTablesOpen) {
    const std::pair<const char*, const char*> cases[] = {
        {"extra fields", "CREATE TABLE Table1(ID INTEGER PRIMARY KEY, born, firstname, lastname, address, phone, x)"},
        {"names in capitals", "CREATE TABLE Table1(ID INTEGER PRIMARY KEY, FIRSTNAME, LASTNAME, ADDRESS, PHONE)"},
        {"untyped fields", "CREATE TABLE Table1(ID INTEGER PRIMARY KEY, firstname, lastname, address, phone)"},
    };
    for (const auto& [name, sql] : cases) {
        SCOPED_TRACE(name);
        TempDir dir("robust-odd");
        {
            RawDb db(dir.file());
            db.exec(sql);
            db.exec("INSERT INTO Table1(firstname, lastname, address, phone) VALUES ('Ann', 'Lee', '1 Road', '555')");
        }
        InFolder in(dir.path());
        ContactTable t(kProgramConnection, {.open = false});
        ASSERT_NO_THROW(t.open());
        EXPECT_EQ(t.table.RecordCount(), 1);
        EXPECT_EQ(t.table.FieldByName("phone").AsString(), "555");
        t.table.Edit();
        // Written as Phone although the columns are phone or PHONE, so the lookup has to ignore
        // case.
        t.table.FieldByName("Phone").setAsString("556");
        EXPECT_NO_THROW(t.table.Post());
        // Read back from the file, not from the table. The first row of a new table has ID 1, and
        // index 3 is the phone, after firstname, lastname and address.
        EXPECT_EQ(fileRows(dir.file()).at(1)[3], "556");
    }
}

// Permissions bind an ordinary user, so the attempt runs in a child that
// gives up root first.
TEST(DamagedFiles, PermissionsGiveClearErrorsNamingThePath) {
    using fs::perms;
    // A null write means that step must not be reported at all: an unreadable file ends the
    // attempt at opening.
    const struct {
        const char* name;
        perms file, folder;
        const char* open;   // "ok" or words the open error must hold
        const char* write;  // "ok" or words the write error must hold
        bool namesFolder;   // the error names the folder, not the file
    } cases[] = {
        {"unreadable file", perms::none, perms(0755), "permission denied", nullptr, false},
        {"write-protected file", perms(0444), perms(0755), "ok", "is read-only", false},
        {"write-protected folder", perms(0666), perms(0555), "ok", "cannot create its journal", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("robust-perm");
        createContacts(dir.file(), 3);
        const fs::path log = dir.path() / "try.log";
        // The log is made beforehand and opened to all users, because the child, once it has given
        // up root, could not create a file in a folder it may not write to.
        std::ofstream(log).close();
        fs::permissions(log, perms(0666));
        fs::permissions(dir.file(), c.file);
        fs::permissions(dir.path(), c.folder);
        const int status = waitFor(spawn({ROBUST_WORKER, "try", dir.path(), log}));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::map<std::string, std::string> said;
        // A log line holds a one-letter step, a separator and the outcome, so "O ok" is stored as
        // ok under O. A line shorter than two characters would make substr throw.
        for (const auto& line : readLines(log)) said[line.substr(0, 1)] = line.substr(2);
        const auto check = [&](const std::string& step, const char* expected) {
            if (!expected) {
                EXPECT_EQ(said.count(step), 0u) << said[step];
            } else if (std::string(expected) == "ok") {
                // A step the child did not log reads as an empty string here, so it fails the
                // comparison.
                EXPECT_EQ(said[step], "ok");
            } else {
                EXPECT_NE(said[step].find(expected), std::string::npos) << said[step];
                const fs::path named = c.namesFolder ? dir.path() : dir.file();
                // The quotes pin down both ends of the path. The folder's path is also the
                // beginning of the file's path, so without the closing quote an error naming the
                // file would pass as naming the folder.
                EXPECT_NE(said[step].find("'" + named.string() + "'"), std::string::npos) << said[step];
                if (c.namesFolder) {
                    // Here the file itself is writable and it is the folder that refuses SQLite's
                    // journal, so calling the database read-only would point the user to the wrong
                    // place.
                    EXPECT_EQ(said[step].find("read-only"), std::string::npos) << said[step];
                }
            }
        };
        check("O", c.open);
        check("W", c.write);
        // Gives the owner back the write access that 0555 had taken away, without which an
        // ordinary user could not remove the folder's entries.
        fs::permissions(dir.path(), perms::owner_all);
        // None of the cases lets a write succeed, so the three rows created above must still be
        // all there is.
        EXPECT_EQ(fileRows(dir.file()).size(), 3u);
    }
}

// Reads work; every kind of write fails with a message saying why, and the
// table stays usable.
TEST(ReadOnlyFiles, ReadModeReadsAndRefusesEachWriteClearly) {
    TempDir dir("robust-ro");
    createContacts(dir.file(), 3);
    const auto before = fileRows(dir.file());
    InFolder in(dir.path());
    ContactTable t(std::string(kProgramConnection) + ";Mode=Read");
    EXPECT_EQ(t.table.RecordCount(), 3);
    EXPECT_EQ(t.table.FieldByName("firstname").AsString(), seedTexts(1)[0]);
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"insert",
         [&] {
             t.table.InsertRecord({std::nullopt, "a", "b", "c", "d"});
         }},
        {"edit",
         [&] {
             t.table.Edit();
             t.table.FieldByName("phone").setAsString("x");
             t.table.Post();
         }},
        {"delete", [&] { t.table.Delete(); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        try {
            write();
            ADD_FAILURE() << "written";
        } catch (const EDatabaseError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("read-only"), std::string::npos) << message;
            EXPECT_NE(message.find(dir.file().string()), std::string::npos) << message;
        }
        // A refused write has to be undone in memory too: the next entry runs on the same table
        // and would otherwise start in the middle of an insert or edit.
        EXPECT_EQ(t.table.State(), TDataSetState::Browse);
        EXPECT_EQ(t.table.RecordCount(), 3);
    }
    EXPECT_EQ(fileRows(dir.file()), before);
}

// The path stops meaning the file that was opened; a write must not go on
// into a file nobody will ever see again.
const std::pair<const char*, std::function<void(const fs::path&)>> kPathChanges[] = {
    {"deleted", [](const fs::path& f) { fs::remove(f); }},
    {"replaced",
     [](const fs::path& f) {
         // On POSIX, rename puts the new file under the old name in one step, while an open handle
         // keeps pointing to the old file. Two rows against the original three tell the files
         // apart.
         const fs::path other = f.parent_path() / "other.mdb";
         createContacts(other, 2);
         fs::rename(other, f);
     }},
    {"moved away", [](const fs::path& f) { fs::rename(f, f.parent_path() / "moved.mdb"); }},
};

struct WriteAfterChange {
    std::string message;  // empty when the write went through
    bool browsing = false;
    std::map<std::int64_t, Texts> before, after;  // of every file in the folder
};

// Merges the rows found under the two names a database can have after a path change. Rows of
// moved.mdb are shifted by 1000000, so its ID 2 gets key 1000002 and does not collide with ID 2 of
// Database1.mdb. A missing file adds nothing, so a deleted database gives an empty map.
std::map<std::int64_t, Texts> allRows(const fs::path& folder) {
    std::map<std::int64_t, Texts> rows;
    std::int64_t offset = 0;
    for (const char* name : {"Database1.mdb", "moved.mdb"}) {
        if (fs::exists(folder / name))
            for (const auto& [id, texts] : fileRows(folder / name)) rows[offset + id] = texts;
        offset += 1000000;
    }
    return rows;
}

// The order matters. The table is open before the path changes, so it was opened on the old file;
// the before snapshot is taken after the change, so the insert alone can account for a difference.
// For a replaced file, before holds the new file's two rows.
WriteAfterChange insertAfter(const std::function<void(const fs::path&)>& change, const TempDir& dir) {
    createContacts(dir.file(), 3);
    InFolder in(dir.path());
    ContactTable t(kProgramConnection);
    change(dir.file());
    WriteAfterChange result;
    result.before = allRows(dir.path());
    try {
        t.table.InsertRecord({std::nullopt, "lost", "row", "x", "y"});
    } catch (const EDatabaseError& e) {
        result.message = e.what();
    }
    result.browsing = t.table.State() == TDataSetState::Browse;
    result.after = allRows(dir.path());
    return result;
}

TEST(FilesChangedUnderneath, NextWriteFailsNamingThePathAndTouchesNoFile) {
    for (const auto& [name, change] : kPathChanges) {
        SCOPED_TRACE(name);
        TempDir dir("robust-gone");
        const WriteAfterChange w = insertAfter(change, dir);
        EXPECT_NE(w.message, "") << "the write went to a file that is no longer there";
        EXPECT_NE(w.message.find(dir.file().string()), std::string::npos) << w.message;
        EXPECT_TRUE(w.browsing);
        EXPECT_EQ(w.after, w.before);
    }
}

TEST(FilesChangedUnderneath, FailureSaysTheFileWasMovedReplacedOrDeleted) {
    for (const auto& [name, change] : kPathChanges) {
        SCOPED_TRACE(name);
        TempDir dir("robust-gone");
        const std::string message = insertAfter(change, dir).message;
        // SQLite's code for a database moved since it was opened, SQLITE_READONLY_DBMOVED, belongs
        // to its read-only family, so a message built from the primary code would wrongly suggest
        // a matter of permissions.
        EXPECT_EQ(message.find("read-only"), std::string::npos) << "misleading: " << message;
        // One of the three words is enough whatever the change was; the message need not tell
        // which of them happened.
        const bool says = message.find("moved") != std::string::npos || message.find("replaced") != std::string::npos ||
                          message.find("deleted") != std::string::npos;
        EXPECT_TRUE(says) << message;
    }
}

// Two ways to run out of room in a child process: a file-size limit
// (SIGXFSZ ignored, so write() fails with EFBIG) and a real, tiny tmpfs in
// a private mount namespace (ENOSPC), where that can be had.
struct FillRun {
    bool ran = false;
    fs::path file;                                         // the file after the run
    std::string named;                                     // the path the messages should name
    std::vector<std::vector<std::string>> stored, failed;  // log lines split
};

FillRun fillUntilFull(const TempDir& dir, bool fileSystem) {
    createContacts(dir.file(), 10);
    const fs::path log = dir.path() / "fill.log";
    const int status =
        waitFor(spawn(fileSystem ? std::vector<std::string>{ROBUST_WORKER, "full", dir.path(), log}
                                 : std::vector<std::string>{ROBUST_WORKER, "fill", dir.path(), "65536", log}));
    FillRun run;
    // Exit status 8 from the full mode means the small file system could not be had, and the run
    // comes back with ran still false. In the fill mode the same status falls through and counts
    // as a failure.
    if (fileSystem && WIFEXITED(status) && WEXITSTATUS(status) == 8) return run;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    run.ran = true;
    // The tmpfs is mounted privately for the child, so the parent cannot see the database on it.
    // It reads after.mdb in the shared folder instead, while the messages still name the path
    // under disk.
    run.file = fileSystem ? dir.path() / "after.mdb" : dir.file();
    run.named = (fileSystem ? dir.path() / "disk" / kFileName : dir.file()).string();
    // Lines starting with R are inserts that returned, the rest are failures. In an R line with 7
    // and 17, index 1 is the insert's number and index 2 its row ID; in a failed line index 2 is
    // the message.
    for (const auto& line : readLines(log)) (line[0] == 'R' ? run.stored : run.failed).push_back(splitTabs(line));
    return run;
}

TEST(FullDisk, WriteThatFindsNoRoomFailsAndLeavesTheFileIntact) {
    for (const bool fileSystem : {false, true}) {
        SCOPED_TRACE(fileSystem ? "full file system" : "file size limit");
        TempDir dir("robust-full");
        const FillRun run = fillUntilFull(dir, fileSystem);
        if (!run.ran) {
            std::cout << "no private mounts here; full file system not tried\n";
            continue;
        }
        EXPECT_EQ(integrityCheck(run.file), "ok");
        const auto rows = fileRows(run.file);
        for (const auto& p : run.stored) {
            // With number 7 and ID 17, row 17 must exist and its firstname must be fill7.
            const auto it = rows.find(std::stoll(p[2]));
            ASSERT_NE(it, rows.end()) << "returned insert " << p[1] << " missing";
            EXPECT_EQ(it->second[0], "fill" + p[1]);
        }
        // Had the very first insert failed, the loop above would have had nothing to check.
        EXPECT_GT(run.stored.size(), 0u);
        ASSERT_EQ(run.failed.size(), 2u);
        for (const auto& p : run.failed) {
            EXPECT_NE(p[2].find(run.named), std::string::npos) << p[2];
            EXPECT_NE(p[2].find("Cannot store the change"), std::string::npos) << p[2];
        }
        // Ten rows were there at the start, so 40 reported inserts must give exactly 50.
        EXPECT_EQ(rows.size(), 10 + run.stored.size()) << "a failed insert left a row behind";
    }
}

TEST(FullDisk, FailureIsWordedAsAWriteNotARead) {
    TempDir dir("robust-full");
    const FillRun run = fillUntilFull(dir, false);
    // With no failed line the loop below would pass without checking anything.
    ASSERT_FALSE(run.failed.empty());
    for (const auto& p : run.failed) EXPECT_EQ(p[2].find("Cannot read"), std::string::npos) << p[2];
}

}  // namespace
