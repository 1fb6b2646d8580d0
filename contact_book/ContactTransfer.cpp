#include "ContactTransfer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "ContactFiles.h"
#include "CsvWriter.h"
#include "data/DataError.h"
#include "data/TADOTable.h"

namespace {

constexpr std::size_t kAskEvery = 4096;  // contacts read between two questions

constexpr const char* kFields[] = {"firstname", "lastname", "address", "phone"};

std::string nameKey(std::string_view first, std::string_view last) {
    std::string key;
    key.reserve(first.size() + last.size() + 1);
    for (const char c : first) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += '\x1f';
    for (const char c : last) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

ContactRecord visibleContact(const TADOTable& table, const int (&fields)[4], int row) {
    return {std::string(table.CellText(row, fields[0])), std::string(table.CellText(row, fields[1])),
            std::string(table.CellText(row, fields[2])), std::string(table.CellText(row, fields[3]))};
}

void fieldIndexes(const TADOTable& table, int (&out)[4]) {
    auto& t = const_cast<TADOTable&>(table);
    for (int i = 0; i < 4; ++i) out[i] = t.FieldByName(kFields[i]).Index();
}

}  // namespace

ContactImport readContactsToImport(const std::string& path) {
    ContactImport import;
    import.file = path;
    import.summary = *appendContactsToImport(path, import.rows, [] { return true;
});
return import;
}

std::optional<ReadSummary> appendContactsToImport(const std::string& path, std::vector<RowValues>& rows,
                                                  const std::function<bool()>& keepReading) {
    struct Stopped {};
    try {
        return readContactFile(path, [&](ContactRecord&& c) {
            // Moved in, not through an initializer list, which would copy.
            RowValues& row = rows.emplace_back(5);
            row[1] = std::move(c.firstname);
            row[2] = std::move(c.lastname);
            row[3] = std::move(c.address);
            row[4] = std::move(c.phone);
            if (rows.size() % kAskEvery == 0 && !keepReading()) throw Stopped{};
        });
    } catch (const Stopped&) {
        return std::nullopt;
    }
}

std::size_t countLikeExisting(const TADOTable& table, const std::vector<RowValues>& rows) {
    int fields[4];
    fieldIndexes(table, fields);
    std::unordered_set<std::string> existing;
    for (int row = 0; row < table.RecordCount(); ++row)
        existing.insert(nameKey(table.CellText(row, fields[0]), table.CellText(row, fields[1])));
    return std::count_if(rows.begin(), rows.end(), [&](const RowValues& r) {
        const bool named = !r[1]->empty() || !r[2]->empty();
        return named && existing.count(nameKey(*r[1], *r[2]));
    });
}

std::string exportText(const std::string& path, const TADOTable& table, VCardVersion version) {
    const auto kind = contactFileKind(path);
    if (!kind) throw EDatabaseError(path + ": contacts are written to vCard (.vcf) and CSV (.csv) files only.");
    int fields[4];
    fieldIndexes(table, fields);
    std::string text;
    if (*kind == ContactFileKind::Csv) appendCsvHeader(text);
    for (int row = 0; row < table.RecordCount(); ++row) {
        const ContactRecord contact = visibleContact(table, fields, row);
        if (*kind == ContactFileKind::Csv)
            appendCsvRow(text, contact);
        else
            appendVCard(text, contact, version);
    }
    return text;
}

void writeWholeFile(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) throw EDatabaseError(path + ": cannot write the file (" + std::strerror(errno) + ").");
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::remove(part.c_str());
            throw EDatabaseError(path + ": cannot write the file; nothing was exported.");
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(part.c_str());
        throw EDatabaseError(path + ": cannot write the file (" + reason + ").");
    }
}
