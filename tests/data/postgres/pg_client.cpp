// One client of the several-clients test: the real data layer in a process
// of its own doing random inserts, edits and deletes on the server's table.
// Every value it writes is unique, so the test can chain the writes that
// returned success. Log lines, tab-separated:
//   OK INSERT id a b c d | OK EDIT id before(4) after(4) | OK DELETE id before(4)
//   REFUSED EDIT|DELETE id message | FAILED what message
// With LIVE, others' changes come in by themselves (announced by the
// server) instead of through a reopen now and then; once the file named
// STOP exists (once every client made LOG.done after its steps) the client
// waits for the last of them and writes the rows it shows to LOG.rows, one
// "id a b c d" a line.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "DataError.h"
#include "PostedWork.h"
#include "TADOConnection.h"
#include "TADOTable.h"

namespace {

const char* const kFields[] = {"firstname", "lastname", "address", "phone"};

std::string texts(TADOTable& t) {
    std::string out;
    for (const char* f : kFields) out += std::string("\t") + t.FieldByName(f).AsString();
    return out;
}

// Runs what the listener posts until nothing more came for a while.
void settle(PostedWork& posted) {
    using namespace std::chrono;
    auto quietSince = steady_clock::now();
    const auto end = quietSince + seconds(60);
    while (steady_clock::now() < end && steady_clock::now() - quietSince < milliseconds(1500)) {
        if (posted.count()) {
            posted.runPosted();
            quietSince = steady_clock::now();
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

void writeRows(TADOTable& t, const std::string& file) {
    std::ofstream out(file);
    for (int row = 0; row < t.RecordCount(); ++row) {
        out << t.CellText(row, 0);
        for (int f = 1; f <= 4; ++f) out << "\t" << t.CellText(row, f);
        out << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::cerr << "usage: pg_client CONNECTION CLIENT STEPS LOG [LIVE STOP]\n";
        return 2;
    }
    const bool live = argc == 7;
    // The stand-in for an event loop, made before the connection opens.
    std::unique_ptr<PostedWork> posted;
    if (live) posted = std::make_unique<PostedWork>();
    const std::string client = argv[2];
    const int steps = std::stoi(argv[3]);
    std::ofstream log(argv[4]);
    std::mt19937 random(static_cast<unsigned>(std::stoul(client) * 7919u + 17u));

    TADOConnection connection;
    connection.setConnectionString(argv[1]);
    connection.setBusyTimeoutMs(20000);
    TADOTable table;
    table.setConnection(&connection);
    table.setTableName("Table1");
    try {
        connection.Open();
        table.Open();
    } catch (const EDatabaseError& e) {
        log << "FAILED\topen\t" << e.what() << "\n";
        return 1;
    }
    for (int step = 0; step < steps; ++step) {
        if (live) posted->runPosted();
        // A fresh snapshot now and then sees the other clients' work.
        if (!live && step % 40 == 39) {
            try {
                table.Close();
                table.Open();
            } catch (const EDatabaseError& e) {
                log << "FAILED\treopen\t\t" << e.what() << "\n";
                return 1;
            }
        }
        const std::string tag = "c" + client + "s" + std::to_string(step);
        const int dice = static_cast<int>(random() % 10);
        const std::string op = dice < 3 || table.RecordCount() == 0 ? "INSERT" : dice < 8 ? "EDIT" : "DELETE";
        std::string id, before;
        try {
            if (op == "INSERT") {
                table.InsertRecord({std::nullopt, tag + "f", tag + "l", tag + "a", tag + "p"});
                log << "OK\tINSERT\t" << table.FieldByName("ID").AsString() << texts(table) << "\n";
                continue;
            }
            table.MoveTo(static_cast<int>(random() % static_cast<unsigned>(table.RecordCount())));
            id = table.FieldByName("ID").AsString();
            before = texts(table);
            if (op == "DELETE") {
                table.Delete();
                log << "OK\tDELETE\t" << id << before << "\n";
                continue;
            }
            table.Edit();
            // One or two fields change; the others keep what was read.
            const int first = static_cast<int>(random() % 4);
            table.FieldByName(kFields[first]).setAsString(tag + "e" + std::to_string(first));
            if (random() % 2) table.FieldByName(kFields[(first + 1) % 4]).setAsString(tag + "E");
            table.Post();
            log << "OK\tEDIT\t" << id << before << texts(table) << "\n";
        } catch (const EDatabaseError& e) {
            const std::string what = e.what();
            const bool refused = what.find("changed by another user") != std::string::npos ||
                                 what.find("deleted by another user") != std::string::npos;
            log << (refused ? "REFUSED\t" : "FAILED\t") << op << "\t" << id << "\t" << e.what() << "\n";
        }
    }
    if (live) {
        log.flush();
        std::ofstream(std::string(argv[4]) + ".done");
        while (!std::filesystem::exists(argv[6])) {
            posted->runPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        settle(*posted);
        writeRows(table, std::string(argv[4]) + ".rows");
    }
    return log ? 0 : 1;
}
