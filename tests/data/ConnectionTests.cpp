#include <gtest/gtest.h>

#include <fstream>

#include "ConnectionString.h"
#include "DataError.h"
#include "ErrorOf.h"
#include "FilledPipe.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

std::string openError(TADOConnection& connection) {
    try {
        connection.Open();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "(opened)";
}

// Runs a body with the working directory set to dir.
struct WorkingDirectory {
    explicit WorkingDirectory(const fs::path& dir) : saved(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(saved); }
    fs::path saved;
};

}  // namespace

TEST(ConnectionString, ParsesSettings) {
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Database1.mdb;Persist Security Info=False", "data source",
         "Database1.mdb"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Database1.mdb", "PROVIDER", "Microsoft.Jet.OLEDB.4.0"},
        {"  Data Source =  my file.db  ; ", "Data Source", "my file.db"},
        {"Data Source=\"a;b.db\";Mode=Read", "Data Source", "a;b.db"},
        {"Data Source='it''s.db'", "Data Source", "it's.db"},
        {"Mode=Read;Mode=Write", "mode", "Write"},
        {"Provider=X", "Data Source", std::nullopt},
        {";;Data Source=x;;", "Data Source", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConnectionString::parse(c.text).value(c.key), c.value);
    }
}

TEST(ConnectionString, RejectsMalformedTextSayingWhereWithoutRepeatingIt) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"Provider", "the setting at character 1 has no '='"},
        {"Provider=X; =value", "the setting at character 13 has no name"},
        {"Password=\"open", "the quoted value of the setting at character 1 is not closed"},
        {"Provider=X;Password=\"a\" secret", "text follows the quoted value of the setting at character 12"},
        {"Provider=X;Password=se;cret", "the setting at character 24 has no '='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = errorOf([&] { ConnectionString::parse(c.text); });
        EXPECT_EQ(message, std::string("The connection string is malformed: ") + c.says + ".");
    }
}

TEST(Connection, RelativeDataSourceResolvesAgainstWorkingDirectory) {
    TempFolder folder;
    createContacts(folder.path() / "Database1.mdb", {{"Ann", "Lee", "", ""}});
    fs::create_directory(folder.path() / "elsewhere");

    TADOConnection connection;
    connection.setConnectionString(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Database1.mdb;Persist Security Info=False");
    {
        WorkingDirectory cwd(folder.path());
        connection.Open();
    }
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(fs::path(connection.FilePath()), fs::canonical(folder.path() / "Database1.mdb"));

    TADOConnection other;
    other.setConnectionString("Data Source=Database1.mdb");
    WorkingDirectory cwd(folder.path() / "elsewhere");
    const std::string expected = (fs::current_path() / "Database1.mdb").string();
    EXPECT_EQ(openError(other), "ADOConnection1: Could not find file '" + expected + "'.");
    EXPECT_FALSE(fs::exists(expected)) << "opening must never create the file";
    EXPECT_FALSE(other.Connected());
}

TEST(Connection, RejectsFilesThatAreNoDatabase) {
    TempFolder folder;
    const fs::path notDb = folder.path() / "text.mdb";
    std::ofstream(notDb) << std::string(4096, 'x');

    // A database cut short after its first pages.
    const fs::path cut = folder.path() / "cut.mdb";
    std::vector<Contact> rows(400, Contact{std::string(200, 'a'), "b", "c", "d"});
    createContacts(cut, rows);
    fs::resize_file(cut, fs::file_size(cut) / 2);

    // What a newer SQLite may write: a schema this one cannot parse, a file format it does not know.
    const fs::path newerSchema = folder.path() / "schema.mdb";
    createContacts(newerSchema, {});
    RawDb(newerSchema)
        .exec(
            "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = sql || ' WITH FUTURE' WHERE name = 'Table1'");
    const fs::path newerFormat = folder.path() / "format.mdb";
    createContacts(newerFormat, {});
    {
        std::fstream header(newerFormat, std::ios::binary | std::ios::in | std::ios::out);
        header.seekp(19);
        header.put('\x03');
    }
    const std::string newer = "' was written by a newer version of SQLite, with features the SQLite ";

    const fs::path pipe = folder.path() / "pipe.mdb";
    const FilledPipe filled(pipe);
    const fs::path dir = folder.path() / "dir.mdb";
    fs::create_directory(dir);

    struct Case {
        fs::path file;
        const char* says;
    };
    for (const auto& c : {Case{notDb, "is not a database"}, Case{cut, "is damaged"},
                          Case{pipe, "' is a named pipe (FIFO), not a database file."},
                          Case{dir, "' is a folder, not a database file."}, Case{newerSchema, newer.c_str()},
                          Case{newerFormat, newer.c_str()}}) {
        SCOPED_TRACE(c.file);
        TADOConnection connection;
        connection.setConnectionString(connectionStringFor(c.file));
        const std::string message = openError(connection);
        EXPECT_NE(message.find(c.file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_FALSE(connection.Connected());
    }
}

TEST(Connection, RejectsUnknownProviderAndMissingSource) {
    TempFolder folder;
    createContacts(folder.path() / "d.mdb", {});
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"Provider=SQLOLEDB;Data Source=" + (folder.path() / "d.mdb").string(), "Provider 'SQLOLEDB' is not supported"},
        {"Provider=Microsoft.Jet.OLEDB.4.0", "no Data Source"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TADOConnection connection;
        connection.setConnectionString(c.text);
        const std::string message = openError(connection);
        EXPECT_EQ(message.rfind("ADOConnection1: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}
