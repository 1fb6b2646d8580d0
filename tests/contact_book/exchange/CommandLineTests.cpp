// The real program run with --import and --export on a copy of the sample
// Database1.mdb in a temporary working folder, its settings kept apart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "ExchangeTesting.h"
#include "FilledPipe.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

// The usage's first line.
constexpr const char* kUsageStart = "Usage: Pendrell --import FILE\n";

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(SAMPLE_DATABASE, database); }

    // limits: shell commands run first, such as "ulimit -v 1000 &&".
    ProgramRun pendrell(const std::vector<std::string>& args, const std::string& limits = "") {
        std::string command =
            "cd " + quoted(folder.path().string()) + " && " + limits +
            " env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + quoted((folder.path() / "config").string()) + " " +
            quoted(PENDRELL);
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
    std::vector<std::string> rows(const std::string& sql) { return RawDb(database).rows(sql); }

    TempFolder folder;
    fs::path database = folder.path() / "Database1.mdb";
};

TEST_F(CommandLine, ExportThenImportAddsTheSameRowsWithNewIdsAndCountsThemAsAlike) {
    const std::string count = rows("SELECT count(*) FROM Table1").front();
    const std::string highest = rows("SELECT max(ID) FROM Table1").front();
    for (const char* name : {"all.vcf", "all.csv"}) {
        SCOPED_TRACE(name);
        const ProgramRun out = pendrell({"--export", name});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        EXPECT_NE(out.err.find("Exported " + count + " contacts to " + name + "."), std::string::npos) << out.err;
    }
    // Every sample contact has a name but the one with four empty texts.
    const int named = std::stoi(rows("SELECT count(*) FROM Table1 WHERE firstname <> '' OR lastname <> ''").front());
    const ProgramRun in = pendrell({"--import", "all.vcf"});
    ASSERT_EQ(in.exitCode, 0) << in.err;
    EXPECT_NE(in.err.find("Imported " + count + " contacts from all.vcf into " + database.string() + "; " +
                          std::to_string(named) + " had the name of a contact already there."),
              std::string::npos)
        << in.err;
    const std::string columns = "firstname || '|' || lastname || '|' || address || '|' || phone";
    EXPECT_EQ(rows("SELECT " + columns + " FROM Table1 WHERE ID > " + highest + " ORDER BY ID"),
              rows("SELECT " + columns + " FROM Table1 WHERE ID <= " + highest + " ORDER BY ID"));
    EXPECT_EQ(rows("SELECT min(ID) FROM Table1 WHERE ID > " + highest).front(), std::to_string(std::stoi(highest) + 1));

    ASSERT_EQ(pendrell({"--import", "all.csv"}).exitCode, 0);
    EXPECT_EQ(rows("SELECT count(*) FROM Table1").front(), std::to_string(3 * std::stoi(count)));
}

TEST_F(CommandLine, ImportsOtherProgramsFilesAndExportsWhatTheSearchShows) {
    const ProgramRun in = pendrell({"--import", fixturePath("outlook_style.csv")});
    ASSERT_EQ(in.exitCode, 0) << in.err;
    EXPECT_NE(in.err.find("; 1 cards without a name, address or phone were skipped."), std::string::npos) << in.err;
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
    std::ofstream(file("cut.vcf"), std::ios::binary) << cards.substr(0, cards.size() - 20);
    const std::string before = fileText(database);

    const ProgramRun cut = pendrell({"--import", "cut.vcf"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("Pendrell: cut.vcf, line "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find(": the file ends inside the card begun on line "), std::string::npos) << cut.err;
    EXPECT_EQ(fileText(database), before);

    fs::remove(database);
    const ProgramRun missing = pendrell({"--import", "all.vcf"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(database.string()), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(database)) << "opening never makes a file";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramRun run = pendrell(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(std::string("Pendrell: ") + c.says + "\n" + kUsageStart, 0), 0u) << run.err;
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
    const ProgramRun run = pendrell({"--import", "big.csv"}, "ulimit -v 262144 &&");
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
    EXPECT_NE(run.out.find("Usage: Pendrell --import FILE\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Pendrell --export FILE [--search TEXT]"), std::string::npos) << run.out;
}

}  // namespace
