// Writes the Jet fixtures as seed files for the Jet open fuzzer:
//   jet_make_seeds <folder>
#include <iostream>

#include "JetFixtures.h"

using namespace jetfixture;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: jet_make_seeds <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<Row> sample = sampleContacts();
    // Needs at least six sample rows.
    std::vector<Row> few(sample.begin(), sample.begin() + 6);
    // Empty, Null, a text that stays plain and one stored as a two-byte run, all in one row.
    few.push_back({"99", "", std::nullopt, "Ā一ĀЖ", "Ελένη"});
    Table memo = contactsTable(few);
    memo.columns[3].type = ColumnType::Memo;
    // Compressed, these are 1502 and 5002 bytes: one page, and a chain of two. The other addresses
    // keep their sample length.
    memo.rows[0][3] = std::string(1500, 'm');
    memo.rows[1][3] = std::string(5000, 'n');
    Table other = contactsTable(few);
    other.name = "Kontakte";
    saveFile(folder / "contacts.mdb", writeJet4({contactsTable(few)}));
    saveFile(folder / "plain.mdb", writeJet4({contactsTable(few)}, {TextForm::Plain}));
    saveFile(folder / "memo.mdb", writeJet4({memo}));
    // Table1 has no rows here, so only Kontakte gets data pages.
    saveFile(folder / "two-tables.mdb", writeJet4({other, contactsTable({})}));
    return 0;
}
