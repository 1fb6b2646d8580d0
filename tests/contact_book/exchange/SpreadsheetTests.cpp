// Our CSV export opened by a spreadsheet program: no cell of it is a
// formula, whatever the contacts hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ExchangeTesting.h"
#include "TestDatabase.h"

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(SpreadsheetOpeningOurCsv, FindsNoFormula) {
    if (std::string(SOFFICE).empty() || ::access(SOFFICE, X_OK) != 0)
        GTEST_SKIP() << "soffice (LibreOffice Calc) is not installed, so no spreadsheet can open the export";
    const std::vector<ContactRecord> contacts = {
        {"=1+1", "@SUM(1)", "-x+1", "+y"},
        {"'=1+1", "=HYPERLINK(\"http://127.0.0.1/\";\"x\")", "\t=2", "\r=3"},
        {"Ada", "Lovelace", "+49 30 1234", "-0042, +(1) 555"},
    };
    const TempFolder folder;
    const auto csv = folder.path() / "contacts.csv";
    std::ofstream(csv, std::ios::binary) << csvText(contacts);
    // A profile of its own: a test run beside another, or beside the user's
    // own LibreOffice, does not wait for theirs.
    const std::string command = std::string(SOFFICE) + " -env:UserInstallation=file://" +
                                (folder.path() / "profile").string() + " --headless --convert-to fods --outdir " +
                                folder.path().string() + " " + csv.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string sheet = fileText(folder.path() / "contacts.fods");
    ASSERT_NE(sheet.find("Lovelace"), std::string::npos) << "the sheet holds the contacts";
    EXPECT_EQ(occurrences(sheet, "table:formula="), 0u) << sheet.substr(sheet.find("<office:body>"));
    // Numbers that only look like the start of a formula stay as written.
    EXPECT_NE(sheet.find(">+49 30 1234<"), std::string::npos);
}

}  // namespace
