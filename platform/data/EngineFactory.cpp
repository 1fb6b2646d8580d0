#include "EngineFactory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "DataError.h"
#include "FileKind.h"
#include "TextFold.h"

namespace fs = std::filesystem;

namespace {

// The providers of desktop database files; the file's first bytes say which
// engine reads it. The first one is the one messages suggest.
constexpr std::array<std::string_view, 2> kFileProviders = {"Microsoft.Jet.OLEDB.4.0", "Microsoft.ACE.OLEDB.12.0"};

// An exact comparison: callers pass the provider in lower case, so the table must list its names
// that way too.
bool serves(const EngineEntry& entry, const std::string& provider) {
    return std::find(entry.providers.begin(), entry.providers.end(), provider) != entry.providers.end();
}

std::string fileHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(128, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read: a 40-byte file gives 40 characters, and one that can't be
    // opened gives an empty string.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// The absolute path of an existing file named by Data Source.
std::string dataSourceFile(const ConnectionString& settings, const std::string& component) {
    const auto source = settings.value("Data Source");
    if (!source || source->empty()) throw componentError(component, "The connection string names no Data Source.");
    const std::string path = fs::absolute(fs::path(*source)).lexically_normal().string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw componentError(component, "Could not find file '" + path + "'.");
    if (const char* kind = notRegularFile(st.st_mode))
        throw componentError(component, "'" + path + "' is " + kind + ", not a database file.");
    return path;
}

}  // namespace

std::unique_ptr<StorageEngine> openEngine(const ConnectionString& settings, const std::string& component,
                                          int busyTimeoutMs, std::shared_ptr<WaitService> waits) {
    const auto providerText = settings.value("Provider");
    const std::string provider = filter::asciiLower(providerText.value_or(""));
    const auto& table = engineList();
    const bool known =
        std::any_of(table.begin(), table.end(), [&](const EngineEntry& e) { return serves(e, provider); });
    if (!known)
        throw componentError(component, "Provider '" + providerText.value_or("") + "' is not supported; use '" +
                                            std::string(kFileProviders[0]) + "'.");

    const auto mode = settings.value("Mode");
    // The fourth value is true only when Mode is "read" in any letter case; a missing Mode gives
    // false.
    EngineOpenRequest request{settings,      component,       {}, mode && filter::asciiLower(*mode) == "read",
                              busyTimeoutMs, std::move(waits)};
    std::string head;
    const bool fileBased = std::any_of(table.begin(), table.end(),
                                       [&](const EngineEntry& e) { return serves(e, provider) && e.fileBased; });
    // The file must exist before any engine is tried, and its head is read once for all entries.
    if (fileBased) {
        request.path = dataSourceFile(settings, component);
        head = fileHead(request.path);
    }
    for (const auto& entry : table) {
        if (!serves(entry, provider)) continue;
        // Table order matters, since the first entry that accepts wins. A file-based entry without
        // a readsFile test takes any file.
        if (entry.fileBased && entry.readsFile && !entry.readsFile(head)) continue;
        return entry.open(request);
    }
    // Reached only when every entry serving the provider is file-based and refused the head, so
    // the path is set here.
    throw componentError(component, "No storage engine reads '" + request.path + "'.");
}

std::unique_ptr<ServerProbe> probeServer(const std::string& connectionString) {
    const ConnectionString settings = ConnectionString::parse(connectionString);
    const std::string provider = filter::asciiLower(settings.value("Provider").value_or(""));
    for (const auto& entry : engineList())
        if (serves(entry, provider) && entry.probe) return entry.probe(settings);
    throw EDatabaseError("The connection string names no database server.");
}

// Opens nothing and looks only at the provider; an unknown or missing one gives false.
bool namesServer(const ConnectionString& settings) {
    const std::string provider = filter::asciiLower(settings.value("Provider").value_or(""));
    const auto& table = engineList();
    return std::any_of(table.begin(), table.end(),
                       [&](const EngineEntry& e) { return serves(e, provider) && !e.fileBased; });
}
