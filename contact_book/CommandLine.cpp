#include "CommandLine.h"

#include <cstring>
#include <iostream>
#include <string>

#include "ConnectionSetting.h"
#include "ContactTransfer.h"
#include "SearchFilter.h"
#include "data/DataError.h"
#include "data/TADOConnection.h"
#include "data/TADOTable.h"

namespace {

constexpr const char* kUsage =
    "Usage: Pendrell --import FILE\n"
    "       Pendrell --export FILE [--search TEXT] [--vcard 3.0]\n"
    "FILE is a vCard (.vcf) or CSV (.csv) file; the contacts are those of the database\n"
    "the window opens (Database1.mdb in the working folder, or the server of your setting).\n";

struct Request {
    std::string import, exportTo, search;
    bool searched = false;
    VCardVersion version = VCardVersion::V4_0;
};

// False when the arguments are not a request this understands.
bool parse(int argc, char** argv, Request& r) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--import" && hasValue) {
            r.import = argv[++i];
        } else if (arg == "--export" && hasValue) {
            r.exportTo = argv[++i];
        } else if (arg == "--search" && hasValue) {
            r.search = argv[++i];
            r.searched = true;
        } else if (arg == "--vcard" && hasValue &&
                   (std::strcmp(argv[i + 1], "3.0") == 0 || std::strcmp(argv[i + 1], "4.0") == 0)) {
            r.version = std::strcmp(argv[++i], "3.0") == 0 ? VCardVersion::V3_0 : VCardVersion::V4_0;
        } else {
            return false;
        }
    }
    return r.import.empty() != r.exportTo.empty() && (r.exportTo.size() || !r.searched);
}

bool wantsCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--import" || arg == "--export" || arg == "--search" || arg == "--vcard") return true;
    }
    return false;
}

struct OpenContacts {
    OpenContacts() {
        connection.setConnectionString(contactConnectionString());
        connection.setLoginPrompt(false);
        connection.Open();
        table.setConnection(&connection);
        table.setTableName("Table1");
        table.setRequiredFields({"ID", "firstname", "lastname", "address", "phone"});
        table.setFiltered(true);
        table.Open();
        table.WaitForAllRows();
    }
    TADOConnection connection;
    TADOTable table;
};

int runImport(const std::string& file) {
    std::cerr << "Reading " << file << " ..." << std::endl;
    const ContactImport import = readContactsToImport(file);
    OpenContacts contacts;
    const std::string where = contacts.connection.FilePath();
    const std::size_t alike = countLikeExisting(contacts.table, import.rows);
    const std::size_t total = import.rows.rowCount();
    std::cerr << "Importing " << total << " contacts into " << where << " ..." << std::endl;
    std::size_t shownTenth = 0;
    contacts.table.InsertRecords(import.rows, [&](std::size_t done) {
        if (done * 10 / total > shownTenth) {
            shownTenth = done * 10 / total;
            std::cerr << "  " << done << " of " << total << std::endl;
        }
        return true;
    });
    std::cerr << "Imported " << total << " contacts from " << file << " into " << where << "; " << alike
              << " had the name of a contact already there";
    if (import.summary.skipped)
        std::cerr << "; " << import.summary.skipped << " cards without a name, address or phone were skipped";
    std::cerr << "." << std::endl;
    return 0;
}

int runExport(const Request& r) {
    OpenContacts contacts;
    if (r.searched) contacts.table.setFilter(searchFilterText(QString::fromStdString(r.search)).toStdString());
    const int count = contacts.table.RecordCount();
    std::cerr << "Exporting " << count << " contacts from " << contacts.connection.FilePath() << " ..." << std::endl;
    const ExportSummary done = exportContacts(r.exportTo, contacts.table, r.version);
    std::cerr << "Exported " << count << " contacts to " << r.exportTo;
    if (done.replaced)
        std::cerr << "; " << done.replaced
                  << " characters other programs cannot read (bytes that are not UTF-8, control characters) were "
                     "written as \"\xEF\xBF\xBD\" (U+FFFD)";
    std::cerr << "." << std::endl;
    return 0;
}

}  // namespace

const char* commandLineUsage() { return kUsage; }

std::optional<int> runCommandLine(int argc, char** argv) {
    if (!wantsCommandLine(argc, argv)) return std::nullopt;
    Request request;
    if (!parse(argc, argv, request)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return request.import.empty() ? runExport(request) : runImport(request.import);
    } catch (const EDatabaseError& e) {
        std::cerr << "Pendrell: " << e.what() << std::endl;
        return 1;
    }
}
