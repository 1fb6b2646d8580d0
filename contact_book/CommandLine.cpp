#include "CommandLine.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <iostream>
#include <string>

#include "ConnectionSetting.h"
#include "ContactCards.h"
#include "ContactFiles.h"
#include "ContactTransfer.h"
#include "SearchFilter.h"
#include "TextEncoding.h"
#include "QtOptions.h"
#include "DataError.h"
#include "TADOConnection.h"
#include "TADOTable.h"

namespace {

constexpr const char* kUsage =
    "Usage: Pendrell --import FILE [--encoding NAME]\n"
    "       Pendrell --export FILE [--search TEXT] [--vcard 3.0]\n"
    "FILE is a vCard (.vcf) or CSV (.csv) file; the contacts are those of the database\n"
    "the window opens (Database1.mdb in the working folder, or the server of your setting).\n"
    "A file is read as UTF-8, else as Windows-1252; --encoding names another (iconv -l lists them).\n";

struct Request {
    std::string import, exportTo, search, encoding;
    bool searched = false;
    VCardVersion version = VCardVersion::V4_0;
};

// What is wrong with the arguments, or nothing. An option given twice is
// refused: which of the two was meant cannot be told.
std::optional<std::string> parse(int argc, char** argv, Request& r) {
    std::optional<std::string> import, exportTo, search, version, encoding;
    const std::pair<const char*, std::optional<std::string>*> options[] = {{"--import", &import},
                                                                           {"--export", &exportTo},
                                                                           {"--search", &search},
                                                                           {"--vcard", &version},
                                                                           {"--encoding", &encoding}};
    for (int i = 1; i < argc; ++i) {
        if (const int taken = qtOptionArguments(argc, argv, i)) {
            i += taken - 1;
            continue;
        }
        const std::string arg = argv[i];
        const auto option =
            std::find_if(std::begin(options), std::end(options), [&](const auto& o) { return arg == o.first; });
        if (option == std::end(options)) return "'" + arg + "' is not an option of this program.";
        if (*option->second) return "the option " + arg + " is given more than once.";
        if (i + 1 == argc) return "the option " + arg + " needs a value.";
        *option->second = argv[++i];
    }
    if (version && *version != "3.0" && *version != "4.0") return "--vcard takes 3.0 or 4.0.";
    if (!import == !exportTo) return "give either --import or --export.";
    if (import == "" || exportTo == "") return "a file name is empty.";
    if (import && (search || version)) return "--search and --vcard go with --export.";
    if (exportTo && encoding) return "--encoding goes with --import.";
    if (encoding && !exchange::knownEncoding(*encoding))
        return "--encoding: " + exchange::unknownEncodingMessage(*encoding);
    r.import = import.value_or("");
    r.exportTo = exportTo.value_or("");
    r.search = search.value_or("");
    r.encoding = encoding.value_or("");
    r.searched = search.has_value();
    r.version = version == "3.0" ? VCardVersion::V3_0 : VCardVersion::V4_0;
    return std::nullopt;
}

// Anything but Qt's own options asks for the command line, also an option it
// does not understand: that gets the usage, not the window.
bool wantsCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const int taken = qtOptionArguments(argc, argv, i);
        if (!taken) return true;
        i += taken - 1;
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
        table.setAttachmentTable(kCardTable);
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
    ContactImport import;
    appendContactsToImport(file, import, [] { return true; });
    OpenContacts contacts;
    const std::string where = contacts.connection.FilePath();
    const ImportPlan plan = planImport(contacts.table, import, cardClockMs());
    const std::size_t total = plan.newRows.rowCount();
    std::cerr << "Importing into " << where << " ..." << std::endl;
    std::size_t shownTenth = 0;
    storeImport(contacts.table, plan, [&](std::size_t done) {
        if (done * 10 / total > shownTenth) {
            shownTenth = done * 10 / total;
            std::cerr << "  " << done << " of " << total << std::endl;
        }
        return true;
    });
    std::cerr << "Imported from " << file << " into " << where << ": "
              << importCounts(total, plan.updates.size(), plan.unchanged, plan.skipped);
    if (!import.summary.encoding.empty()) std::cerr << "; the file was read as " << import.summary.encoding;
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
    if (const auto wrong = parse(argc, argv, request)) {
        std::cerr << "Pendrell: " << *wrong << "\n" << kUsage;
        return 2;
    }
    setImportOptions({request.encoding});
    try {
        return request.import.empty() ? runExport(request) : runImport(request.import);
    } catch (...) {
        // Out of memory is told as the window tells it, not ended by abort().
        std::cerr << "Pendrell: " << userMessage("finish this action") << std::endl;
        return 1;
    }
}
