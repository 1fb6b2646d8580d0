/*
 * Opens one SQLite connection per object and runs SQL on it: scripts without results, single
 * statements with bound text, and queries whose cells come back as strings. Bound statements and
 * queries compile through a nested guard that finalizes them on every way out, so an exception
 * midway leaves no statement behind. When SQL fails, the exception's text is the SQL followed by
 * SQLite's message.
 */
#pragma once
// A raw SQLite handle for setting up and checking files behind the data
// layer's back, as another program would. Throws std::runtime_error on failure.
#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class RawDb {
public:
    // Waits up to 10 s for another connection's lock, as a patient program does.
    explicit RawDb(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and a constructor that
            // throws gets no destructor call, so the handle is closed here.
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot open " + file.string());
        }
        sqlite3_busy_timeout(db_, 10000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied before sqlite3_free() releases the buffer it comes from.
            const std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw std::runtime_error(sql + ": " + message);
        }
    }

    // Runs sql with text/NULL parameters bound in order.
    void run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        Statement stmt(*this, sql);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            // SQLITE_TRANSIENT makes SQLite copy the bytes. The explicit length keeps text with a
            // NUL inside whole.
            const int rc = params[i] ? sqlite3_bind_text(stmt.handle, index, params[i]->data(),
                                                         static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                                     : sqlite3_bind_null(stmt.handle, index);
            if (rc != SQLITE_OK) fail(sql);
        }
        // A statement that returns a row stops at SQLITE_ROW and so counts as a failure here.
        if (sqlite3_step(stmt.handle) != SQLITE_DONE) fail(sql);
    }

    // Every row of the query, cells joined by '|', NULL as "<null>".
    std::vector<std::string> rows(const std::string& sql) {
        Statement stmt(*this, sql);
        std::vector<std::string> out;
        int rc;
        while ((rc = sqlite3_step(stmt.handle)) == SQLITE_ROW) {
            std::string line;
            for (int c = 0; c < sqlite3_column_count(stmt.handle); ++c) {
                if (c) line += '|';
                // Fetched before sqlite3_column_bytes(), because the conversion to text settles
                // the length.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle, c));
                if (text)
                    line.append(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.handle, c)));
                else
                    line += "<null>";
            }
            out.push_back(line);
        }
        // The loop also ends on errors; only SQLITE_DONE means that all rows were read.
        if (rc != SQLITE_DONE) fail(sql);
        return out;
    }

    // The first cell of the first row; "" when there is none.
    std::string scalar(const std::string& sql) {
        Statement stmt(*this, sql);
        const int rc = sqlite3_step(stmt.handle);
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) fail(sql);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle, 0));
        // A NULL cell has no text and length 0, so it reads as "" too.
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt.handle, 0)));
    }

    sqlite3* handle() const { return db_; }

private:
    struct Statement {
        Statement(RawDb& db, const std::string& sql) {
            if (sqlite3_prepare_v2(db.db_, sql.c_str(), -1, &handle, nullptr) != SQLITE_OK) db.fail(sql);
        }
        ~Statement() { sqlite3_finalize(handle); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        sqlite3_stmt* handle = nullptr;
    };

    // Call it before any other use of the connection: the message describes the latest SQLite
    // call.
    [[noreturn]] void fail(const std::string& sql) { throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_)); }

    sqlite3* db_ = nullptr;
};
