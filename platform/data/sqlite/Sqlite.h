#pragma once
// Thin RAII wrapper over a prepared statement, and the user-facing wording
// of SQLite failures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

class Statement {
public:
    // Throws EDatabaseError (prefixed with component) when it does not prepare.
    Statement(sqlite3* db, const std::string& sql, const std::string& component, const std::string& path);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindText(int index, std::string_view text);
    // Without a copy: the text must stay where it is until the statement is reset.
    void bindTextUnchanged(int index, std::string_view text);
    void bindNull(int index);
    void bindInt64(int index, std::int64_t value);
    void bind(int index, const std::optional<std::string>& value);

    // Returns SQLITE_ROW / SQLITE_DONE or another result code, unthrown.
    int step();
    sqlite3_stmt* get() const { return stmt_; }

private:
    // A value SQLite refused would leave the parameter Null and the write
    // would store that instead: every bind is checked.
    void checked(int rc, int index) const;

    sqlite3_stmt* stmt_ = nullptr;
    std::string component_;
    std::string path_;
};

// The message for a bind that did not return SQLITE_OK: which value and which
// file, and SQLite's reason (a text longer than SQLite takes, no memory).
std::string describeBindFailure(int rc, int index, const std::string& path);

// Double-quoted SQL identifier, quotes doubled.
std::string quoteIdentifier(std::string_view name);

// A failure of a read or of opening, for the given file.
std::string describeFailure(sqlite3* db, int rc, const std::string& path);
// A failure of a write, for the given file.
std::string describeWriteFailure(sqlite3* db, int rc, const std::string& path);

}  // namespace sqlite
