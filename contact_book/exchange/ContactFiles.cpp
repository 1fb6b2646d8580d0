#include "ContactFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "CsvReader.h"
#include "DataError.h"
#include "VCardReader.h"

namespace {

std::string lowerEnding(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ending = path.substr(dot);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

}  // namespace

std::optional<ContactFileKind> contactFileKind(const std::string& path) {
    const std::string ending = lowerEnding(path);
    if (ending == ".vcf" || ending == ".vcard") return ContactFileKind::VCard;
    if (ending == ".csv") return ContactFileKind::Csv;
    return std::nullopt;
}

ReadSummary readContactText(const std::string& path, std::string_view text, const ContactSink& sink) {
    const auto kind = contactFileKind(path);
    if (!kind) throw EDatabaseError(path + ": contacts are read from vCard (.vcf) and CSV (.csv) files only.");
    try {
        return *kind == ContactFileKind::VCard ? readVCard(text, sink) : readCsv(text, sink);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(path + ", " + e.what() + " Nothing was imported.");
    }
}

ReadSummary readContactFile(const std::string& path, const ContactSink& sink) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw EDatabaseError(path + ": cannot open the file (" + std::strerror(errno) + ").");
    // One buffer of the file's size: a growing one would copy a big file
    // several times and hold up to twice its size.
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    const std::unique_ptr<char[]> bytes(new char[size]);
    in.seekg(0);
    in.read(bytes.get(), static_cast<std::streamsize>(size));
    if (in.bad() || in.gcount() != static_cast<std::streamsize>(size))
        throw EDatabaseError(path + ": cannot read the file.");
    const std::string_view text(bytes.get(), size);
    return readContactText(path, text, sink);
}
