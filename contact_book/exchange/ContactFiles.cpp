#include "ContactFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "CsvReader.h"
#include "DataError.h"
#include "FileKind.h"
#include "TextEncoding.h"
#include "VCardReader.h"

namespace {

std::string lowerEnding(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "my.dir/list" has no ending, while
    // "my.dir/list.VCF" gives ".vcf".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ending = path.substr(dot);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

// Closes the descriptor it was given.
struct FileDescriptor {
    explicit FileDescriptor(int opened) : fd(opened) {}
    const int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// The file's bytes, copied by read(): a mapping would end the program with
// SIGBUS when another program shortens the file while it is read.
std::string fileText(const std::string& path) {
    // Without O_NONBLOCK a named pipe would wait here for a writer.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    const int fd = file.fd;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        throw EDatabaseError(path + ": cannot open the file (" + std::strerror(errno) + ").");
    if (const char* kind = notRegularFile(st.st_mode))
        throw EDatabaseError(path + ": this is " + std::string(kind) + ", not a contact file.");
    std::string text(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), '\0');
    std::size_t done = 0;
    char more[4096];
    for (;;) {
        // Past the size fstat told, in small steps: the file may have grown since.
        const bool full = done == text.size();
        const ssize_t n = full ? ::read(fd, more, sizeof more) : ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EDatabaseError(path + ": cannot read the file (" + std::strerror(errno) + ").");
        if (n == 0) break;
        if (full) text.append(more, static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

ReadOptions& optionsOfThisRun() {
    static ReadOptions options;
    return options;
}

// "FILE, line N: ..." for a line, else "FILE: ...".
EDatabaseError fileError(const std::string& path, const EDatabaseError& e) {
    const std::string what = e.what();
    return EDatabaseError(path + (what.starts_with("line ") ? ", " : ": ") + what + " Nothing was imported.");
}

}  // namespace

const ReadOptions& importOptions() { return optionsOfThisRun(); }
void setImportOptions(ReadOptions options) { optionsOfThisRun() = std::move(options); }

std::optional<ContactFileKind> contactFileKind(const std::string& path) {
    const std::string ending = lowerEnding(path);
    if (ending == ".vcf" || ending == ".vcard") return ContactFileKind::VCard;
    if (ending == ".csv") return ContactFileKind::Csv;
    return std::nullopt;
}

ReadSummary readContactText(const std::string& path, std::string_view bytes, const ContactSink& sink,
                            const ReadOptions& options) {
    const auto kind = contactFileKind(path);
    if (!kind) throw EDatabaseError(path + ": contacts are read from vCard (.vcf) and CSV (.csv) files only.");
    try {
        const exchange::Utf8Text decoded = exchange::utf8Text(bytes, options.encoding, *kind == ContactFileKind::VCard);
        ReadSummary summary = *kind == ContactFileKind::VCard ? readVCard(decoded.text(), sink, options.encoding)
                                                              : readCsv(decoded.text(), sink);
        if (!decoded.encoding.empty()) summary.encoding = decoded.encoding;
        return summary;
    } catch (const EDatabaseError& e) {
        throw fileError(path, e);
    }
}

ReadSummary readContactFile(const std::string& path, const ContactSink& sink, const ReadOptions& options) {
    const std::string text = fileText(path);
    return readContactText(path, text, sink, options);
}
