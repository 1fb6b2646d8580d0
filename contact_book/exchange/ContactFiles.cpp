/*
 * Turns a contact file into calls on the caller's sink. The path's ending picks the vCard or CSV
 * reader, and readContactFile maps the file and keeps the mapping alive until that reader returns.
 * Callers that already hold the text enter at readContactText, where the path serves only for the
 * kind and the messages.
 */
#include "ContactFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "CsvReader.h"
#include "DataError.h"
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

// The file's bytes mapped, not copied: a copy of a big file costs more
// than reading the contacts in it.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            // Taken before close(), which may overwrite errno.
            const std::string reason = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw EDatabaseError(path + ": cannot open the file (" + reason + ").");
        }
        size_ = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
        // mmap refuses a length of zero, so an empty file stays a null pointer and reads as empty
        // text. Something other than a regular file that reports a size also stays null and is
        // refused below. The mapping remains valid after the descriptor is closed.
        void* bytes = size_ && S_ISREG(st.st_mode) ? ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        ::close(fd);
        if (bytes == MAP_FAILED || (size_ && !bytes)) throw EDatabaseError(path + ": cannot read the file.");
        bytes_ = static_cast<const char*>(bytes);
        if (bytes_) ::madvise(bytes, size_, MADV_SEQUENTIAL);
    }
    ~MappedFile() {
        if (bytes_) ::munmap(const_cast<char*>(bytes_), size_);
    }
    // A copy would unmap the same bytes twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view text() const { return bytes_ ? std::string_view(bytes_, size_) : std::string_view(); }

private:
    const char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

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
    const MappedFile file(path);
    return readContactText(path, file.text(), sink);
}
