/*
 * Supplies the rows that Jet tests start from and the texts they compare with. The sample SQL
 * script is run in an in-memory SQLite database and its result becomes rows for the Jet writer; a
 * written file can then be read back as raw bytes or through the external mdb-export tool, whose
 * CSV is also predicted here from the same rows. The functions share no state, so tests may call
 * them in any order.
 */
#include "JetFixtures.h"

#include <sqlite3.h>

#include <QProcess>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace jetfixture {

std::vector<Row> sampleContacts() {
    std::ifstream in(SAMPLE_SQL);
    std::stringstream script;
    script << in.rdbuf();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    if (sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("sample script failed");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID", -1, &st, nullptr);
    std::vector<Row> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < 5; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            // SQLite returns a null pointer for a Null but a valid pointer for an empty text, so
            // the two stay distinct cells.
            row.push_back(text ? Cell(text) : std::nullopt);
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string mdbExport(const std::filesystem::path& file, const std::string& table) {
    QProcess p;
    p.start("mdb-export", {QString::fromStdString(file.string()), QString::fromStdString(table)});
    // waitForFinished is also false when the tool could not be started, so a missing mdb-export
    // throws here instead of yielding an empty CSV.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("mdb-export failed: " + p.readAllStandardError().toStdString());
    const QByteArray out = p.readAllStandardOutput();
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

std::string expectedCsv(const Table& table) {
    std::string out;
    for (std::size_t i = 0; i < table.columns.size(); ++i) out += (i ? "," : "") + table.columns[i].name;
    out += "\n";
    for (const Row& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ",";
            if (!row[i] || row[i]->empty()) continue;
            if (table.columns[i].type == ColumnType::Long || table.columns[i].type == ColumnType::Short) {
                out += *row[i];
                continue;
            }
            out += '"';
            for (std::size_t at = 0; at < row[i]->size(); ++at) {
                const auto c = static_cast<unsigned char>((*row[i])[at]);
                if (c >= 0xF0) {  // the lead byte of four
                    out += "??";
                    at += 3;
                } else {
                    out += c == '"' ? std::string("\"\"") : std::string(1, static_cast<char>(c));
                }
            }
            out += '"';
        }
        out += "\n";
    }
    return out;
}

}  // namespace jetfixture
