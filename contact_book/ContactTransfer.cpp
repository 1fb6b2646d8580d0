#include "ContactTransfer.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "ContactFiles.h"
#include "ContactWriter.h"
#include "DataError.h"
#include "FileWriter.h"
#include "TADOTable.h"

namespace {

constexpr std::size_t kAskEvery = 4096;  // contacts read between two questions

constexpr const char* kFields[] = {"firstname", "lastname", "address", "phone"};

// The separator keeps the names apart: without it "Ann" "Alee" and "Anna" "Lee" would share a key.
// The cast to unsigned char is needed because tolower is undefined for most negative values.
std::string nameKey(std::string_view first, std::string_view last) {
    std::string key;
    key.reserve(first.size() + last.size() + 1);
    for (const char c : first) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += '\x1f';
    for (const char c : last) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Looks the columns up by name once, so the loops over rows can use plain indexes.
void fieldIndexes(const TADOTable& table, int (&out)[4]) {
    auto& t = const_cast<TADOTable&>(table);
    for (int i = 0; i < 4; ++i) out[i] = t.FieldByName(kFields[i]).Index();
}

}  // namespace

RowBatch newContactRows() { return RowBatch(5); }

ContactImport readContactsToImport(const std::string& path) {
    // The callback never asks to stop, so the optional always holds a summary and can be
    // dereferenced.
    ContactImport import;
    import.file = path;
    import.summary = *appendContactsToImport(path, import.rows, [] { return true;
});
return import;
}

std::optional<ReadSummary> appendContactsToImport(const std::string& path, RowBatch& rows,
                                                  const std::function<bool()>& keepReading) {
    // Thrown from inside the callback to leave readContactFile early. Being a type of its own, it
    // cannot be mistaken for a read error, which passes on to the caller.
    struct Stopped {};
    try {
        return readContactFile(path, [&](ContactRecord&& c) {
            rows.addNull();
            rows.addText(c.firstname);
            rows.addText(c.lastname);
            rows.addText(c.address);
            rows.addText(c.phone);
            // Counts all rows in the batch, including those of files read before: 10000 contacts
            // in an empty batch ask at 4096 and 8192.
            if (rows.rowCount() % kAskEvery == 0 && !keepReading()) throw Stopped{};
        });
    } catch (const Stopped&) {
        return std::nullopt;
    }
}

std::size_t countLikeExisting(const TADOTable& table, const RowBatch& rows) {
    int fields[4];
    fieldIndexes(table, fields);
    std::unordered_set<std::string> existing;
    for (int row = 0; row < table.RecordCount(); ++row)
        existing.insert(nameKey(table.CellText(row, fields[0]), table.CellText(row, fields[1])));
    if (existing.empty()) return 0;
    std::size_t alike = 0;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        const std::string_view first = rows.text(r, 1), last = rows.text(r, 2);
        // Contacts with neither name are not counted, even if the table has such a row. Each
        // matching row counts, so a name twice in the batch adds two.
        if ((!first.empty() || !last.empty()) && existing.count(nameKey(first, last))) ++alike;
    }
    return alike;
}

ExportSummary exportContacts(const std::string& path, const TADOTable& table, VCardVersion version) {
    const auto kind = contactFileKind(path);
    if (!kind) throw EDatabaseError(path + ": contacts are written to vCard (.vcf) and CSV (.csv) files only.");
    int fields[4];
    fieldIndexes(table, fields);
    FileWriter file(path);
    if (!file.ok()) throw EDatabaseError(path + ": cannot write the file (" + file.error() + ").");
    const auto notWritten = [&] {
        return EDatabaseError(path + ": cannot write the file (" + file.error() + "); nothing was exported.");
    };
    ContactWriter writer(*kind, version, [&](std::string_view bytes) {
        if (!file.write(bytes)) throw notWritten();
    });
    ExportSummary summary;
    for (int row = 0; row < table.RecordCount(); ++row) {
        writer.write({table.CellText(row, fields[0]), table.CellText(row, fields[1]), table.CellText(row, fields[2]),
                      table.CellText(row, fields[3])});
        ++summary.contacts;
    }
    writer.finish();
    if (!file.commit()) throw notWritten();
    summary.replaced = writer.replaced();
    return summary;
}
