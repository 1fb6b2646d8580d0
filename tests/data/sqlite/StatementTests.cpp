// A value SQLite refuses to take (longer than its limit, a parameter the
// statement lacks) leaves the parameter Null: the statement must say so
// instead of going on to store a Null where the user's text was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ErrorOf.h"
#include "Sqlite.h"
#include "TestDatabase.h"

namespace {

TEST(Statement, AValueSQLiteRefusesIsAnErrorAndNothingIsStored) {
    TempFolder folder;
    const auto file = folder.path() / "Refused.mdb";
    RawDb db(file);
    db.exec("CREATE TABLE t(a TEXT, b INTEGER)");
    sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 100);
    const std::string tooLong(101, 'x');

    const struct {
        const char* name;
        std::function<void(sqlite::Statement&)> bind;
        const char* value;
    } cases[] = {
        {"text over the limit", [&](sqlite::Statement& st) { st.bindText(1, tooLong); }, "value 1"},
        {"optional text over the limit", [&](sqlite::Statement& st) { st.bind(1, tooLong); }, "value 1"},
        {"uncopied text over the limit", [&](sqlite::Statement& st) { st.bindTextUnchanged(2, tooLong); }, "value 2"},
        {"Null past the last parameter", [](sqlite::Statement& st) { st.bindNull(3); }, "value 3"},
        {"number past the last parameter", [](sqlite::Statement& st) { st.bindInt64(0, 7); }, "value 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite::Statement st(db.handle(), "INSERT INTO t VALUES (?, ?)", "ADOTable1", file.string());
        const std::string error = errorOf([&] {
            c.bind(st);
            st.step();
        });
        EXPECT_EQ(error.rfind("ADOTable1: The database file '" + file.string() + "' refused " + c.value, 0), 0u)
            << error;
        EXPECT_TRUE(db.rows("SELECT * FROM t").empty());
    }

    sqlite::Statement st(db.handle(), "INSERT INTO t VALUES (?, ?)", "ADOTable1", file.string());
    st.bindText(1, std::string(50, 'y'));
    st.bindInt64(2, 7);
    EXPECT_EQ(st.step(), SQLITE_DONE);
    EXPECT_EQ(db.rows("SELECT length(a), b FROM t"), std::vector<std::string>{"50|7"});
}

}  // namespace
