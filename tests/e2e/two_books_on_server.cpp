// Two contact books on one private server: starts a server, runs the
// administrator's setup script in it, fills the table with the staged sample's
// contacts and runs the two-books script with settings that name the server.
// Usage: two_books_on_server <script> <staged tree> <screenshot dir>   (under xvfb-run)
#include "PgTestServer.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Kept apart from 1 for a failure and 2 for wrong usage. The script's own exit code is passed on
// too, so a script that ends with 77 also counts as skipped.
constexpr int kSkipped = 77;

std::vector<pgtest::Contact> sampleContacts(const fs::path& file) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite can hand back a handle even when opening fails, and it must be closed too, so it gets
    // its owner before the result is checked.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (opened != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT firstname, lastname, address, phone FROM Table1 ORDER BY ID", -1, &rawStmt,
                           nullptr) != SQLITE_OK)
        throw std::runtime_error(file.string() + ": " + sqlite3_errmsg(db.get()));
    // Declared after db and so finalized before it; sqlite3_close refuses while a statement is
    // still open.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(rawStmt, &sqlite3_finalize);
    std::vector<pgtest::Contact> contacts;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        pgtest::Contact contact;
        for (int f = 0; f < 4; ++f) {
            const auto* text = sqlite3_column_text(stmt.get(), f);
            // A Null column leaves its element unset, so it doesn't become empty text. The text is
            // copied here because the next step makes the pointer invalid.
            if (text) contact[static_cast<std::size_t>(f)] = reinterpret_cast<const char*>(text);
        }
        contacts.push_back(std::move(contact));
    }
    if (contacts.empty()) throw std::runtime_error(file.string() + " holds no contacts");
    return contacts;
}

// Runs the command, waits for it and gives its exit code, or 1 when a signal ended it.
int runScript(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    // Puts our own lines out ahead of the script's.
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start the script");
    if (child == 0) {
        execvp(args[0], args.data());
        // Reached just when execvp failed. _exit leaves out the exit handlers and buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: two_books_on_server <script> <staged tree> <screenshot dir>\n";
        return 2;
    }
    const std::string script = argv[1], stage = argv[2], shots = argv[3];
    // Declared outside the try blocks so that the server lives until the script has ended.
    std::unique_ptr<pgtest::Server> server;
    try {
        server = std::make_unique<pgtest::Server>();
    } catch (const std::exception& e) {
        std::cerr << "no private PostgreSQL server: " << e.what() << "\n";
        return pgtest::mustRun() ? 1 : kSkipped;
    }
    try {
        server->createContacts(sampleContacts(fs::path(stage) / "Demos/4/Database1.mdb"));
        // Beside the socket directory: /x/sock would give /x/Pendrell.conf.
        const fs::path settings = fs::path(server->socketDir()).parent_path() / "Pendrell.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the script reads it.
        std::ofstream(settings) << "[Database]\nConnectionString=\"" << server->connectionString() << "\"\n";
        std::cout << "server at " << server->socketDir() << ", set up by the administrator's script\n";
        // Started through bash, so the script needs no execute permission. Its exit code becomes
        // this program's.
        return runScript({"bash", script, stage, shots, settings.string(), "psql:" + server->conninfo()});
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
