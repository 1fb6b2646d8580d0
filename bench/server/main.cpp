// bench_server [rows] [ops]: the contact table on a PostgreSQL server of its
// own (the tests' private server), filled with the generator's rows:
//   load       open + snapshot vs psql's \copy of the table to /dev/null
//   keystroke  search as you type on the loaded snapshot vs one memchr pass
//              over its text, as for a file
//   writes     insert / edit / delete per row vs the same statements run by
//              one psql process over one connection
//   start-up   the contact book's window shown and answering (its menu
//              opens) with the table on the server vs with the sample's few
//              rows in a database beside it
//              (BENCH_CONTACT_BOOK, BENCH_SAMPLE and BENCH_STARTUP_SCRIPT
//              name the program, the sample file and the script timing it)
//   live       an edit committed by one client until another shows it
//              (95th percentile over [ops] edits)
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ContactGenerator.h"
#include "ContactTable.h"
#include "LiveLatency.h"
#include "PgTestServer.h"
#include "Process.h"
#include "Stats.h"
#include "TADOConnection.h"
#include "TADOTable.h"

namespace {

constexpr int kLoadRuns = 3;

struct ServerTable {
    TADOConnection connection;
    TADOTable table;
    explicit ServerTable(const std::string& connectionString) {
        connection.setConnectionString(connectionString);
        connection.Open();
        table.setConnection(&connection);
        table.setTableName("Table1");
        table.setFiltered(true);
        table.Open();
    }
};

// COPY's text format: backslash, tab and line ends escaped.
void appendCopyText(std::string& out, const std::string& text) {
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

void fill(const pgtest::Server& server, int rows) {
    server.createContacts({});
    PGconn* conn = PQconnectdb(server.conninfo().c_str());
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    PQclear(PQexec(conn, "COPY \"Table1\" (firstname, lastname, address, phone) FROM STDIN"));
    bench::ContactGenerator generator;
    std::string chunk;
    for (int i = 0; i < rows; ++i) {
        const bench::Contact c = generator.next();
        for (const std::string* field : {&c.firstname, &c.lastname, &c.address, &c.phone}) {
            appendCopyText(chunk, *field);
            chunk += field == &c.phone ? '\n' : '\t';
        }
        if (chunk.size() > (1 << 20) || i + 1 == rows) {
            PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size()));
            chunk.clear();
        }
    }
    PQputCopyEnd(conn, nullptr);
    PGresult* r = PQgetResult(conn);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error("filling the table failed");
    // Both sides then read a settled table: statistics and hint bits set.
    server.exec("VACUUM ANALYZE \"Table1\"");
}

// A database `sample` beside the contacts, holding the sample file's rows.
void fillSample(const pgtest::Server& server, const std::string& sampleFile) {
    server.exec("DROP DATABASE IF EXISTS sample");
    server.exec("CREATE DATABASE sample");
    PGconn* conn = PQconnectdb(server.conninfo("sample").c_str());
    const std::unique_ptr<PGconn, decltype(&PQfinish)> owned(conn, &PQfinish);
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    const auto run = [&](const std::string& sql, const std::vector<const char*>& params = {}) {
        PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                                   nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) throw std::runtime_error("filling the sample database failed: " + std::string(PQerrorMessage(conn)));
    };
    PQclear(PQexec(conn, pgtest::setupSql().c_str()));
    bench::ContactTable sample(sampleFile);
    TADOTable& t = sample.table;
    for (t.First(); !t.Eof(); t.Next()) {
        std::vector<std::string> values;
        std::vector<const char*> params;
        for (const char* field : {"firstname", "lastname", "address", "phone"})
            values.push_back(t.FieldByName(field).AsString());
        for (const char* field : {"firstname", "lastname", "address", "phone"})
            params.push_back(t.FieldByName(field).IsNull() ? nullptr : values[params.size()].c_str());
        run("INSERT INTO \"Table1\" (firstname, lastname, address, phone) VALUES ($1, $2, $3, $4)", params);
    }
}

// The contact book's start-up on the big table against the sample's, as
// name=value pairs; n/a without the program.
std::string startupFigures(const pgtest::Server& server) {
    const char* program = std::getenv("BENCH_CONTACT_BOOK");
    const char* sampleFile = std::getenv("BENCH_SAMPLE");
    const char* script = std::getenv("BENCH_STARTUP_SCRIPT");
    if (!program || !sampleFile || !script) return "pg_startup_1m_vs_sample=n/a";
    fillSample(server, sampleFile);
    std::string sample = server.connectionString();
    sample.replace(sample.find("Database=contacts"), std::string("Database=contacts").size(), "Database=sample");
    // Shown and answering: the window's menu opens on a click.
    std::vector<std::string> command = {"env", "STARTUP_ANSWERING=1"};
    if (!std::getenv("DISPLAY")) command.insert(command.end(), {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24"});
    command.insert(command.end(), {"bash", script, program, server.connectionString(), sample});
    const bench::ProcessResult r = bench::runProcess(command);
    std::istringstream lines(r.out);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    if (r.exitCode != 0 || last.rfind("startup_", 0) != 0) {
        std::printf("start-up: not measured (exit code %d): %s\n", r.exitCode, last.c_str());
        return "pg_startup_1m_vs_sample=n/a";
    }
    std::printf("start-up: %s\n", last.c_str());
    // The script's names, told apart from the file's.
    std::string out;
    std::istringstream words(last);
    for (std::string word; words >> word;) out += (out.empty() ? "pg_" : " pg_") + word;
    return out;
}

std::vector<std::string> psql(const pgtest::Server& server) {
    return {"psql",
            "-X",
            "-q",
            "-h",
            server.socketDir(),
            "-p",
            std::to_string(server.port()),
            "-U",
            pgtest::Server::user(),
            "-d",
            pgtest::Server::database()};
}

double memchrSeconds(TADOTable& table) {
    std::string all;
    for (int row = 0; row < table.RecordCount(); ++row)
        for (int field = 1; field <= 4; ++field) all += table.CellText(row, field);
    std::vector<double> times;
    const void* volatile found = nullptr;
    for (int r = 0; r < 9; ++r)
        times.push_back(bench::secondsOf([&] { found = std::memchr(all.data(), 0x01, all.size()); }));
    return bench::median(times);
}

std::string literal(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// The guard every edit and delete carries, as the table builds it.
std::string guardOf(TADOTable& t) {
    std::string sql = " WHERE \"ID\" = " + t.FieldByName("ID").AsString();
    for (const char* f : {"firstname", "lastname", "address", "phone"})
        sql += std::string(" AND ") + f + "::text IS NOT DISTINCT FROM " + literal(t.FieldByName(f).AsString());
    return sql;
}

struct WriteFigures {
    double insert = 0, edit = 0, remove = 0;  // seconds per row
};

// The table's writes, and the script of the same statements for psql.
WriteFigures tableWrites(TADOTable& t, int ops, std::string scripts[3]) {
    WriteFigures mine;
    mine.insert = bench::secondsOf([&] {
                      for (int i = 0; i < ops; ++i)
                          t.InsertRecord({std::nullopt, "Bench", "Row" + std::to_string(i), "Road", "1"});
                  }) /
                  ops;
    // psql edits and deletes rows the table does not touch: the first ones.
    for (int i = 0; i < ops; ++i) {
        scripts[0] += "INSERT INTO \"Table1\" (firstname, lastname, address, phone) VALUES ('Bench', 'Row" +
                      std::to_string(i) + "', 'Road', '1') RETURNING *;\n";
        t.MoveTo(i);
        scripts[1] += "UPDATE \"Table1\" SET phone = 'edited'" + guardOf(t) + " RETURNING *;\n";
    }
    const int last = t.RecordCount() - 1;
    mine.edit = bench::secondsOf([&] {
                    for (int i = 0; i < ops; ++i) {
                        t.MoveTo(last - ops - i);
                        t.Edit();
                        t.FieldByName("phone").setAsString("edited");
                        t.Post();
                    }
                }) /
                ops;
    for (int i = 0; i < ops; ++i) {
        t.MoveTo(ops + i);
        scripts[2] += "DELETE FROM \"Table1\"" + guardOf(t) + " RETURNING 1;\n";
    }
    mine.remove = bench::secondsOf([&] {
                      for (int i = 0; i < ops; ++i) {
                          t.MoveTo(t.RecordCount() - 1);
                          t.Delete();
                      }
                  }) /
                  ops;
    return mine;
}

int run(int rows, int ops) {
    pgtest::Server server;
    std::printf("filling %d rows...\n", rows);
    fill(server, rows);
    const std::string startup = startupFigures(server);

    // The search bench's typing: "smith" letter by letter, back again, then
    // a word that matches nothing; each on a freshly opened table.
    std::vector<std::string> texts;
    for (std::size_t n = 1; n <= 5; ++n) texts.push_back(std::string("smith").substr(0, n));
    for (std::size_t n = 5; n-- > 0;) texts.push_back(std::string("smith").substr(0, n));
    for (std::size_t n = 1; n <= 5; ++n) texts.push_back(std::string("qxzvj").substr(0, n));
    std::vector<std::vector<double>> perKeystroke(texts.size());

    std::vector<double> loads, copies;
    std::unique_ptr<ServerTable> contacts;
    for (int i = 0; i < kLoadRuns; ++i) {
        contacts.reset();
        loads.push_back(bench::secondsOf([&] {
            contacts = std::make_unique<ServerTable>(server.connectionString());
            if (contacts->table.RecordCount() != rows) throw std::runtime_error("the table lost rows");
            contacts->table.CellText(rows - 1, 1);
        }));
        auto command = psql(server);
        command.insert(command.end(), {"-c", "\\copy \"Table1\" to '/dev/null'"});
        const bench::ProcessResult r = bench::runProcess(command);
        if (r.exitCode != 0) throw std::runtime_error("psql \\copy failed");
        copies.push_back(r.seconds);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::string filter = bench::searchFilter(texts[k]);
            perKeystroke[k].push_back(bench::secondsOf([&] {
                contacts->table.setFilter(filter);
                bench::readFirstScreen(contacts->table);
            }));
        }
        contacts->table.setFilter("");
    }
    const double load = bench::median(loads), copy = bench::median(copies);
    std::printf("load: %d rows in %.1f ms; psql \\copy %.1f ms\n", rows, load * 1e3, copy * 1e3);

    TADOTable& table = contacts->table;
    const double scan = memchrSeconds(table);
    std::vector<double> keystrokes, vsMemchr;
    for (const auto& times : perKeystroke) {
        keystrokes.push_back(bench::median(times));
        vsMemchr.push_back(keystrokes.back() / scan);
    }
    const double keystroke = bench::median(keystrokes);
    std::printf("keystroke: median %.2f ms, slowest %.2f ms; memchr over the snapshot's text %.2f ms\n",
                keystroke * 1e3, *std::max_element(keystrokes.begin(), keystrokes.end()) * 1e3, scan * 1e3);

    std::string scripts[3];
    const WriteFigures mine = tableWrites(table, ops, scripts);
    double ref[3];
    for (int k = 0; k < 3; ++k) {
        auto command = psql(server);
        command.insert(command.end(), {"-o", "/dev/null", "-v", "ON_ERROR_STOP=1", "-f", "-"});
        const bench::ProcessResult r = bench::runProcess(command, scripts[k]);
        if (r.exitCode != 0) throw std::runtime_error("psql writes failed");
        ref[k] = r.seconds / ops;
    }
    std::printf("insert %.3f ms (psql %.3f), edit %.3f ms (psql %.3f), delete %.3f ms (psql %.3f) per row\n",
                mine.insert * 1e3, ref[0] * 1e3, mine.edit * 1e3, ref[1] * 1e3, mine.remove * 1e3, ref[2] * 1e3);
    const double writeRatio = (mine.insert / ref[0] + mine.edit / ref[1] + mine.remove / ref[2]) / 3;
    const double liveMs = bench::liveLatencyP95Ms(server.connectionString(), ops);
    std::printf("live: an edit shows in another client after %.1f ms (95th percentile of %d)\n", liveMs, ops);

    std::printf("%s %s %s %s %s %s %s %s %s\n", bench::pair("pg_load_vs_psql", load / copy).c_str(),
                bench::pair("pg_keystroke_vs_memchr", bench::median(vsMemchr)).c_str(),
                bench::pair("pg_write_vs_psql", writeRatio).c_str(),
                bench::pair("pg_insert_vs_psql", mine.insert / ref[0]).c_str(),
                bench::pair("pg_edit_vs_psql", mine.edit / ref[1]).c_str(),
                bench::pair("pg_delete_vs_psql", mine.remove / ref[2]).c_str(),
                bench::pair("pg_load_ms", load * 1e3).c_str(), startup.c_str(),
                bench::pair("pg_live_latency_ms", liveMs).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
        const int ops = argc > 2 ? std::atoi(argv[2]) : 200;
        if (rows < 4 * ops) throw std::runtime_error("need at least four rows per write");
        return run(rows, ops);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
}
