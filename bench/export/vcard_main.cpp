// An export of every contact of the million-row file as a vCard 4.0 file,
// against the sqlite3 shell writing the same rows as CSV in the same run.
// Each contact goes out as an export writes it: its fields, a UID and a REV,
// through the one file writer. Without a stored card, and with a phone's
// card stored for every row as the program keeps it, following the row's
// fields (goal for both: at most twice the shell's time); and, for
// comparison, with the same phone's card for every row, whose fields every
// row changed, so that each card is read and follows the fields.
//   bench_export_vcard <contacts file>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ContactWriter.h"
#include "FileWriter.h"
#include "Process.h"
#include "Stats.h"

namespace {

constexpr const char* kRows = "SELECT ID, firstname, lastname, address, phone FROM Table1";

// A phone's card, grouped numbers and labels, as an import stores it.
constexpr std::string_view kStoredCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Handset Maker//Phone OS 17.2//EN\r\nN:Lindqvist;Maja;;;\r\n"
    "FN:Maja Lindqvist\r\nTEL;type=CELL;type=VOICE;type=pref:+46 70 123 45 67\r\nitem1.TEL:+46 8 555 099 00\r\n"
    "item1.X-ABLabel:_$!<Other>!$_\r\nitem2.EMAIL;type=INTERNET;type=pref:maja@example.org\r\n"
    "item3.ADR;type=HOME;type=pref:;;Ringvagen 12;Stockholm;;118 60;Sweden\r\nitem3.X-ABADR:se\r\n"
    "UID:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\r\nEND:VCARD\r\n";

std::string_view column(sqlite3_stmt* rows, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, i));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(rows, i))) : std::string_view{};
}

enum class Stored { None, Following, Changed };

void uidOf(char (&uid)[64], sqlite3_int64 id) {
    std::snprintf(uid, sizeof uid, "urn:uuid:5f0c8e1a-3b7d-4c2e-9a61-%012llx", static_cast<unsigned long long>(id));
}

// Every row's card as the program stores it once the phone's card follows
// the row: one text, and where each card ends.
struct FollowingCards {
    std::string text;
    std::vector<std::size_t> ends;

    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i ? ends[i - 1] : 0;
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
};

FollowingCards followingCards(const std::string& file) {
    FollowingCards cards;
    sqlite3* db = nullptr;
    sqlite3_stmt* rows = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, kRows, -1, &rows, nullptr);
    char uid[64];
    while (sqlite3_step(rows) == SQLITE_ROW) {
        uidOf(uid, sqlite3_column_int64(rows, 0));
        const ContactView fields(column(rows, 1), column(rows, 2), column(rows, 3), column(rows, 4));
        cards.text += followedCard(kStoredCard, fields, {uid, 1798995300000});
        cards.ends.push_back(cards.text.size());
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return cards;
}

// Seconds to read every row and write it as a card into `path`.
double exportSeconds(const std::string& file, const std::string& path, Stored stored, const FollowingCards& following) {
    return bench::secondsOf([&] {
        sqlite3* db = nullptr;
        sqlite3_stmt* rows = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, kRows, -1, &rows, nullptr);
        FileWriter out(path);
        ContactWriter writer(ContactFileKind::VCard, VCardVersion::V4_0, [&](std::string_view b) { out.write(b); });
        char uid[64];
        for (std::size_t row = 0; sqlite3_step(rows) == SQLITE_ROW; ++row) {
            uidOf(uid, sqlite3_column_int64(rows, 0));
            const ContactView fields(column(rows, 1), column(rows, 2), column(rows, 3), column(rows, 4));
            const std::string_view card = stored == Stored::Following ? following[row]
                                          : stored == Stored::Changed ? kStoredCard
                                                                      : std::string_view{};
            writer.write(ExportedContact{fields, uid, 1798995300000, card});
        }
        writer.finish();
        if (!out.commit()) std::fprintf(stderr, "export failed: %s\n", out.error().c_str());
        sqlite3_finalize(rows);
        sqlite3_close(db);
    });
}

double shellSeconds(const std::string& file, const std::string& path) {
    const bench::ProcessResult run =
        bench::runProcess({"sqlite3", "-readonly", "-csv", file}, ".once " + path + "\n" + kRows + ";\n");
    if (run.exitCode != 0) std::fprintf(stderr, "sqlite3 failed on %s\n", file.c_str());
    return run.seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <contacts file>\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const auto out = std::filesystem::temp_directory_path() / ("bench-export-vcard-" + std::to_string(getpid()));
    std::filesystem::create_directories(out);
    const FollowingCards following = followingCards(file);
    std::vector<double> ours, cards, changed, shell;
    for (int run = 0; run < 3; ++run) {
        shell.push_back(shellSeconds(file, (out / "rows.csv").string()));
        ours.push_back(exportSeconds(file, (out / "rows.vcf").string(), Stored::None, following));
        cards.push_back(exportSeconds(file, (out / "cards.vcf").string(), Stored::Following, following));
        changed.push_back(exportSeconds(file, (out / "changed.vcf").string(), Stored::Changed, following));
    }
    const double vcfMb = static_cast<double>(std::filesystem::file_size(out / "rows.vcf")) / 1e6;
    const double cardsMb = static_cast<double>(std::filesystem::file_size(out / "cards.vcf")) / 1e6;
    std::filesystem::remove_all(out);
    const double reference = bench::median(shell);
    std::printf(
        "sqlite3 -csv: %.2f s; vCard with UID and REV: %.2f s (%.0f MB); with a stored card each: %.2f s (%.0f MB); "
        "with a stored card each that the row changed: %.2f s\n",
        reference, bench::median(ours), vcfMb, bench::median(cards), cardsMb, bench::median(changed));
    std::printf("%s %s %s %s\n", bench::pair("export_1m_vcard_vs_sqlite", bench::median(ours) / reference).c_str(),
                bench::pair("export_1m_stored_cards_vs_sqlite", bench::median(cards) / reference).c_str(),
                bench::pair("export_1m_changed_cards_vs_sqlite", bench::median(changed) / reference).c_str(),
                bench::pair("export_1m_vcard_s", bench::median(ours)).c_str());
    return 0;
}
