// The real program run with --import and --export on a copy of the sample
// Database1.mdb in a temporary working folder, its settings kept apart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "ExchangeTesting.h"
#include "FilledPipe.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

// The usage's first line.
constexpr const char* kUsageStart = "Usage: Pendrell --import FILE [--encoding NAME]\n";

// Holds copies of the output, so an earlier result stays valid after the next run has overwritten
// the files it was read from.
struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Makes one shell word. Nothing is special inside single quotes except the quote itself, so O'N
// becomes 'O'\''N': close, escaped quote, reopen.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Binary mode keeps line ends as stored, which the check for "\r\n" and the byte comparisons of
// the database need. A file that cannot be opened reads as empty text.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
protected:
    // The tests change or delete the database, so each starts from a new copy; copy_file throws if
    // the sample cannot be copied.
    void SetUp() override { fs::copy_file(SAMPLE_DATABASE, database); }

    // `shell` runs first in the same shell: a umask, a limit.
    ProgramRun pendrell(const std::vector<std::string>& args, const std::string& shell = "true") {
        std::string command =
            "cd " + quoted(folder.path().string()) + " && " + shell +
            " && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + quoted((folder.path() / "config").string()) +
            " " + quoted(PENDRELL);
        for (const std::string& arg : args) command += " " + quoted(arg);
        command += " >" + quoted((folder.path() / "stdout").string());
        command += " 2>" + quoted((folder.path() / "stderr").string());
        ProgramRun run;
        const int status = std::system(command.c_str());
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = fileText(folder.path() / "stdout");
        run.err = fileText(folder.path() / "stderr");
        return run;
    }
    fs::path file(const std::string& name) const { return folder.path() / name; }
    // What the folder holds besides the database and the run's own output.
    std::set<std::string> otherFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename());
        for (const char* ours : {"Database1.mdb", "stdout", "stderr", "config"}) names.erase(ours);
        return names;
    }
    std::vector<std::string> rows(const std::string& sql) { return RawDb(database).rows(sql); }

    TempFolder folder;
    // Must stay below folder: members are initialised in the order of declaration, and this one
    // uses the folder's path.
    fs::path database = folder.path() / "Database1.mdb";
};

TEST_F(CommandLine, AnExportImportedAgainChangesNothingAndElsewhereAddsTheSameContacts) {
    const std::string count = rows("SELECT count(*) FROM Table1").front();
    for (const char* name : {"all.vcf", "all.csv"}) {
        SCOPED_TRACE(name);
        const ProgramRun out = pendrell({"--export", name});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        EXPECT_NE(out.err.find("Exported " + count + " contacts to " + name + "."), std::string::npos) << out.err;
    }
    const std::string columns = "ID || '|' || firstname || '|' || lastname || '|' || address || '|' || phone";
    const std::vector<std::string> contacts = rows("SELECT " + columns + " FROM Table1 ORDER BY ID");
    const std::vector<std::string> cards = rows("SELECT row_id || ' ' || key FROM Table1_cards ORDER BY row_id");
    ASSERT_EQ(cards.size(), contacts.size()) << "the export gives every contact its card";

    // The sample's contact with four empty texts is skipped, as every contact with nothing in it.
    const std::string withText = std::to_string(std::stoi(count) - 1);
    const ProgramRun again = pendrell({"--import", "all.vcf"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find(": 0 new, 0 updated, " + withText + " unchanged, 1 skipped."), std::string::npos)
        << again.err;
    // CSV carries no UID: a row equal in all four fields is skipped, and so is the empty one.
    const ProgramRun csv = pendrell({"--import", "all.csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_NE(csv.err.find(": 0 new, 0 updated, 0 unchanged, " + count + " skipped."), std::string::npos) << csv.err;
    EXPECT_EQ(rows("SELECT " + columns + " FROM Table1 ORDER BY ID"), contacts);
    EXPECT_EQ(rows("SELECT row_id || ' ' || key FROM Table1_cards ORDER BY row_id"), cards);

    // Into another database they come with the UIDs they went out with.
    RawDb(database).exec("DELETE FROM Table1");
    const ProgramRun elsewhere = pendrell({"--import", "all.vcf"});
    ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_NE(elsewhere.err.find(": " + withText + " new, 0 updated, 0 unchanged, 1 skipped."), std::string::npos)
        << elsewhere.err;
    std::set<std::string> keysBefore;
    for (const auto& card : cards) keysBefore.insert(card.substr(card.find(' ') + 1));
    const std::vector<std::string> keys = rows("SELECT key FROM Table1_cards");
    EXPECT_EQ(keys.size(), cards.size() - 1);
    for (const auto& key : keys) EXPECT_TRUE(keysBefore.count(key)) << key;
}

TEST_F(CommandLine, APhonesCardGoesOutWholeInEitherVersionAndComesBackUnchanged) {
    RawDb(database).exec("DELETE FROM Table1");
    const ProgramRun in = pendrell({"--import", fixturePath("phone_export_3_0.vcf")});
    ASSERT_EQ(in.exitCode, 0) << in.err;
    EXPECT_NE(in.err.find(": 2 new, 0 updated, 0 unchanged, 0 skipped."), std::string::npos) << in.err;
    const std::vector<std::string> stored = rows("SELECT key || '|' || body FROM Table1_cards");
    for (const char* version : {"4.0", "3.0"}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(pendrell({"--export", "out.vcf", "--vcard", version}).exitCode, 0);
        const std::string out = fileText(file("out.vcf"));
        for (const char* kept : {"UID:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "X-SOCIALPROFILE", "item1.X-ABLabel",
                                 "NOTE:Met at the fair\\, booth 12.\\nCall before noon."})
            EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
        const ProgramRun again = pendrell({"--import", "out.vcf"});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.err.find(": 0 new, 0 updated, 2 unchanged, 0 skipped."), std::string::npos) << again.err;
        EXPECT_EQ(rows("SELECT key || '|' || body FROM Table1_cards"), stored);
    }
}

TEST_F(CommandLine, ImportsOtherProgramsFilesAndExportsWhatTheSearchShows) {
    const ProgramRun in = pendrell({"--import", fixturePath("outlook_style.csv")});
    ASSERT_EQ(in.exitCode, 0) << in.err;
    EXPECT_NE(in.err.find(": 3 new, 0 updated, 0 unchanged, 1 skipped."), std::string::npos) << in.err;
    EXPECT_EQ(rows("SELECT phone FROM Table1 WHERE lastname = 'Lovelace'"),
              (std::vector<std::string>{"07700 900123, 020 7946 0018"}));

    const ProgramRun out = pendrell({"--export", "found.vcf", "--search", "LOVELACE", "--vcard", "3.0"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const ReadBack back = readText("found.vcf", fileText(file("found.vcf")));
    ASSERT_EQ(back.contacts.size(), 1u);
    EXPECT_EQ(back.contacts[0].firstname, "Ada");
    EXPECT_NE(fileText(file("found.vcf")).find("VERSION:3.0\r\n"), std::string::npos);
}

TEST_F(CommandLine, ADamagedFileOrAMissingDatabaseStoresNothingAndFails) {
    ASSERT_EQ(pendrell({"--export", "all.vcf"}).exitCode, 0);
    const std::string cards = fileText(file("all.vcf"));
    // Twenty bytes are more than the closing END:VCARD line, so only the last card is broken and
    // those before it stay whole. The temporary stream closes at the end of the statement, before
    // the program reads the file.
    std::ofstream(file("cut.vcf"), std::ios::binary) << cards.substr(0, cards.size() - 20);
    const std::string before = fileText(database);

    const ProgramRun cut = pendrell({"--import", "cut.vcf"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("Pendrell: cut.vcf, line "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find(": the file ends inside the card begun on line "), std::string::npos) << cut.err;
    // Comparing the whole file shows that the intact cards before the break were not stored
    // either.
    EXPECT_EQ(fileText(database), before);

    fs::remove(database);
    const ProgramRun missing = pendrell({"--import", "all.vcf"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(database.string()), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(database)) << "opening never makes a file";
    // A failed export must not leave an output file behind, not even an empty one.
    const ProgramRun exported = pendrell({"--export", "again.vcf"});
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_FALSE(fs::exists(file("again.vcf")));
}

TEST_F(CommandLine, PipesInPlaceOfFilesAreRefusedNamingThem) {
    ASSERT_EQ(pendrell({"--export", "all.vcf"}).exitCode, 0);
    const FilledPipe cards(file("cards.vcf"));
    const ProgramRun in = pendrell({"--import", "cards.vcf"});
    EXPECT_EQ(in.exitCode, 1);
    EXPECT_NE(in.err.find("cards.vcf: this is a named pipe (FIFO), not a contact file."), std::string::npos) << in.err;

    fs::remove(database);
    const FilledPipe contacts(database);
    for (const char* option : {"--import", "--export"}) {
        const ProgramRun run = pendrell({option, "all.vcf"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("'" + database.string() + "' is a named pipe (FIFO), not a database file."),
                  std::string::npos)
            << run.err;
    }
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST_F(CommandLine, AnExportReplacesLinksInsteadOfWritingThroughThem) {
    std::ofstream(file("victim.txt")) << "the user's notes";
    // A link planted where a careless writer would put its work file, and
    // one at the target's own name.
    fs::create_symlink(file("victim.txt"), file("planted.csv.part"));
    fs::create_symlink(file("victim.txt"), file("linked.csv"));
    for (const char* name : {"planted.csv", "linked.csv"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = pendrell({"--export", name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(S_ISREG(modeOf(file(name)))) << "a file of its own";
        EXPECT_EQ(fileText(file(name)).rfind("firstname,lastname,address,phone\r\n", 0), 0u);
    }
    EXPECT_EQ(fileText(file("victim.txt")), "the user's notes");
}

TEST_F(CommandLine, AnExportKeepsTheModeOfTheFileItReplacesAndANewOneFollowsTheUmask) {
    const struct {
        const char* umask;
        int before;  // -1: no file there
        mode_t after;
    } cases[] = {{"022", 0600, 0600}, {"077", 0664, 0664}, {"077", -1, 0600}, {"027", -1, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("umask ") + c.umask + ", before " + std::to_string(c.before));
        fs::remove(file("p.csv"));
        if (c.before >= 0) {
            std::ofstream(file("p.csv")) << "old";
            fs::permissions(file("p.csv"), fs::perms(c.before));
        }
        const ProgramRun run = pendrell({"--export", "p.csv"}, std::string("umask ") + c.umask);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(modeOf(file("p.csv")) & 0777, c.after);
        EXPECT_NE(fileText(file("p.csv")), "old");
    }
}

TEST_F(CommandLine, AnExportThatCannotFinishSaysWhyAndLeavesOnlyTheOldFile) {
    // Far more than the file size limit below allows, in any shell's blocks.
    RawDb(database).exec("INSERT INTO Table1 (firstname, lastname, address, phone) VALUES ('Big', 'Row', '" +
                         std::string(400000, 'a') + "', '1')");
    const struct {
        const char* limit;
        bool killed;
    } cases[] = {
        {"trap '' XFSZ && ulimit -f 100", false},  // writes fail as on a full disk
        {"ulimit -f 100", true},                   // the signal kills the program mid-write
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::ofstream(file("old.vcf")) << "old cards";
        const ProgramRun run = pendrell({"--export", "old.vcf"}, c.limit);
        EXPECT_NE(run.exitCode, 0);
        if (!c.killed) {
            EXPECT_NE(run.err.find("Pendrell: old.vcf: cannot write the file (File too large); nothing was exported."),
                      std::string::npos)
                << run.err;
        }
        EXPECT_EQ(fileText(file("old.vcf")), "old cards");
        EXPECT_EQ(otherFiles(), std::set<std::string>{"old.vcf"});
    }
}

TEST_F(CommandLine, TextOtherProgramsCannotReadIsExportedAsReplacementCharactersAndImportsAgain) {
    // Stored as another program may have stored it: bytes that are not
    // UTF-8, and control characters.
    const std::string expected = "Bj\uFFFDrn|\uFFFD[31mRed\uFFFD|Caf\uFFFD|tab\tand\uFFFD bell\uFFFD";
    for (const char* name : {"odd.vcf", "odd.csv"}) {
        SCOPED_TRACE(name);
        RawDb(database).exec("DELETE FROM Table1");
        RawDb(database).run("INSERT INTO Table1 (firstname, lastname, address, phone) VALUES (?, ?, ?, ?)",
                            {"Bj\xF6rn", "\x1B[31mRed\x7F", "Caf\xC3", "tab\tand\x01 bell\x07"});
        const ProgramRun out = pendrell({"--export", name});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        EXPECT_NE(out.err.find("Exported 1 contacts to " + std::string(name) +
                               "; 6 characters other programs cannot read (bytes that are not UTF-8, control "
                               "characters) were written as \"\uFFFD\" (U+FFFD)."),
                  std::string::npos)
            << out.err;
        const ProgramRun in = pendrell({"--import", name});
        ASSERT_EQ(in.exitCode, 0) << in.err;
        EXPECT_EQ(rows("SELECT firstname || '|' || lastname || '|' || address || '|' || phone FROM Table1 "
                       "ORDER BY ID DESC LIMIT 1"),
                  std::vector<std::string>{expected});
    }
}

TEST_F(CommandLine, ArgumentsItDoesNotUnderstandShowTheUsage) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--import"}, "the option --import needs a value."},
        {{"--import", "a.vcf", "--export", "b.vcf"}, "give either --import or --export."},
        {{"--import", "a.vcf", "--search", "x"}, "--search and --vcard go with --export."},
        {{"--export", "b.vcf", "--vcard", "2.1"}, "--vcard takes 3.0 or 4.0."},
        {{"--import", "a.vcf", "--import", "b.vcf"}, "the option --import is given more than once."},
        {{"--export", "a.vcf", "--search", "x", "--search", "y"}, "the option --search is given more than once."},
        {{"--bogus"}, "'--bogus' is not an option of this program."},
        {{"-style", "Fusion", "stray.vcf"}, "'stray.vcf' is not an option of this program."},
        {{"--import", "a.csv", "--encoding", "KLINGON"},
         "--encoding: the encoding \"KLINGON\" is not one this system knows (iconv -l lists those it does)."},
        {{"--export", "a.csv", "--encoding", "UTF-8"}, "--encoding goes with --import."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramRun run = pendrell(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(std::string("Pendrell: ") + c.says + "\n" + kUsageStart, 0), 0u) << run.err;
    }
}

TEST_F(CommandLine, ImportReadsTheFileInTheEncodingGiven) {
    std::ofstream(file("latin9.csv"), std::ios::binary) << "firstname,lastname\r\nPrice,\xA4uro\r\n";
    const struct {
        std::vector<std::string> options;
        const char* lastname;
        const char* said;
    } cases[] = {{{}, "¤uro", "; the file was read as Windows-1252."},
                 {{"--encoding", "ISO-8859-15"}, "€uro", "; the file was read as ISO-8859-15."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastname);
        std::vector<std::string> args = {"--import", "latin9.csv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun run = pendrell(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(rows("SELECT lastname FROM Table1 WHERE firstname = 'Price'"),
                  (std::vector<std::string>{c.lastname}));
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        RawDb(database).exec("DELETE FROM Table1 WHERE firstname = 'Price'");
    }
}

TEST_F(CommandLine, QtsOwnOptionsAndTheirValuesAreLeftToQt) {
    const ProgramRun run = pendrell({"-style", "Fusion", "--export", "all.csv", "-display", ":9", "-reverse"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(file("all.csv")));
}

// Not under the address sanitizer, whose shadow memory needs far more
// address space than any limit here.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(CommandLine, RunningOutOfMemoryIsToldAsTheWindowTellsItAndStoresNothing) {
    {
        std::ofstream csv(file("big.csv"), std::ios::binary);
        csv << "firstname,lastname,address,phone\n";
        for (int i = 0; i < 4000000; ++i) csv << "a,,,\n";
    }
    const std::string before = fileText(database);
    // The program needs about 100 MB to start; the rows of this file need far more.
    const ProgramRun run = pendrell({"--import", "big.csv"}, "ulimit -v 262144");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Pendrell: There is not enough memory to finish this action.\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(fileText(database), before);
}
#endif

TEST_F(CommandLine, HelpListsImportAndExportBesideTheWindowsOptions) {
    const ProgramRun run = pendrell({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("[--help | --version]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(kUsageStart), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Pendrell --export FILE [--search TEXT]"), std::string::npos) << run.out;
}

}  // namespace
