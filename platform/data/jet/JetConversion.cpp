/*
 * Copies one table of a Jet file into a new SQLite database in the same folder, then gives that
 * database the original's name. convertToSqlite sets the order: it records the file's state, reads
 * the table, fills and syncs a TempFile, compares the state again, keeps the backup and only then
 * renames. An exception before the rename leaves the original name untouched, and TempFile's
 * destructor deletes the unfinished database. removeLeftovers deals with runs that were killed
 * before that destructor could run, using the flock held by TempFile to tell a live conversion
 * from a dead one.
 */
#include "JetConversion.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "DataError.h"
#include "JetReader.h"
#include "Sqlite.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

// The converted database is written beside the file as
// "<name>.converting-XXXXXX" (and SQLite's "-journal" of it).
constexpr const char* kTempMark = ".converting-";
// mkstemp replaces exactly six trailing X characters, and removeLeftovers relies on the same
// length to split a name into its parts.
constexpr std::size_t kTempRandom = 6;
constexpr const char* kJournal = "-journal";

// Identity, time and contents of a file at one moment. The cheap fields are compared first; the
// bytes then catch a change that left size and time as they were.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::vector<char> bytes;
    bool operator==(const FileState& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && bytes == o.bytes;
    }
};

FileState stateOf(const std::string& path) {
    FileState s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw EDatabaseError("Cannot read the database file '" + path + "'.");
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    std::ifstream in(path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return s;
}

// Another Jet program keeps a lock file beside the database while it has
// it open, and may hold byte-range locks on the file itself.
bool openElsewhere(const std::string& path) {
    const fs::path p(path);
    for (const char* ext : {".ldb", ".laccdb"}) {
        // For "data.mdb" this looks for "data.ldb" and then "data.laccdb".
        fs::path lock = p;
        lock.replace_extension(ext);
        std::error_code ec;
        if (fs::exists(lock, ec)) return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Start and length stay zero, which means the whole file up to its end. Asking for a write
    // lock makes read locks of other processes count as conflicts too. F_GETLK takes no lock; it
    // sets l_type to F_UNLCK when nothing stands in the way.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Syncing a file secures its contents; syncing its folder secures the names in it, which a link or
// rename needs to survive a power cut.
void syncPath(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) ::close(fd);
        throw EDatabaseError("Cannot convert the database: cannot write to '" + path + "'; the disk may be full.");
    }
    ::close(fd);
}

struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

void exec(sqlite3* db, const std::string& sql, const std::string& path) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError("Cannot convert the database: cannot write '" + path + "' (" + sqlite3_errmsg(db) + ").");
}

// Cell f (from 1) of row r; an integer field whose text is not a whole
// number goes over as its text, as SQLite's own type affinity would keep it.
int bindCell(sqlite3_stmt* st, int f, const Snapshot& s, std::int32_t r, bool integer) {
    if (s.isNull(r, f - 1)) return sqlite3_bind_null(st, f);
    const std::string_view text = s.text(r, f - 1);
    std::int64_t number = 0;
    const auto end = text.data() + text.size();
    if (integer) {
        // The number must use up the whole text: "42" is bound as an integer, while "42.5" stops
        // at the point and "" or a value beyond 64 bits gives an error, so these are bound as
        // text.
        const auto [at, ec] = std::from_chars(text.data(), end, number);
        if (ec == std::errc() && at == end) return sqlite3_bind_int64(st, f, number);
    }
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the snapshot must stay
    // unchanged until the row has been stepped.
    return sqlite3_bind_text64(st, f, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// The target must already exist, because the open flags do not include SQLITE_OPEN_CREATE;
// TempFile has made it.
void writeConverted(const TableData& data, const std::string& table, const std::string& target) {
    Db out;
    if (sqlite3_open_v2(target.c_str(), &out.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw EDatabaseError("Cannot convert the database: cannot create '" + target + "'.");
    exec(out.db, "PRAGMA synchronous=FULL; BEGIN", target);
    std::string create = "CREATE TABLE " + sqlite::quoteIdentifier(table) + "(";
    std::string insert = "INSERT INTO " + sqlite::quoteIdentifier(table) + " VALUES(";
    for (std::size_t f = 0; f < data.fieldNames.size(); ++f) {
        // A negative keyField matches no column. With fields ID, Name, Age, key 0 and Age an
        // integer field, the columns become ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Age
        // INTEGER, and the insert gets three question marks.
        const bool key = static_cast<int>(f) == data.keyField;
        create += (f ? ", " : "") + sqlite::quoteIdentifier(data.fieldNames[f]) +
                  (key                     ? " INTEGER PRIMARY KEY AUTOINCREMENT"
                   : data.integerFields[f] ? " INTEGER"
                                           : " TEXT");
        insert += f ? ", ?" : "?";
    }
    exec(out.db, create + ")", target);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(out.db, (insert + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw EDatabaseError("Cannot convert the database: " + std::string(sqlite3_errmsg(out.db)) + ".");
    // Declared after out, so on an exception the statement is finalised before the connection is
    // closed.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    const Snapshot& s = data.snapshot;
    for (std::int32_t r = 0; r < s.rowCount(); ++r) {
        for (int f = 0; f < s.fieldCount(); ++f) {
            const int rc = bindCell(st.get(), f + 1, s, r, data.integerFields[static_cast<std::size_t>(f)]);
            if (rc != SQLITE_OK)
                throw EDatabaseError("Cannot convert the database: " + sqlite::describeBindFailure(rc, f + 1, target));
        }
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            throw EDatabaseError("Cannot convert the database: a row could not be stored (" +
                                 std::string(sqlite3_errmsg(out.db)) + "); two rows may share an ID.");
        sqlite3_reset(st.get());
    }
    st.reset();
    exec(out.db, "COMMIT", target);
}

// Keeps the original's bytes under the backup name: a second name for the
// same file where the file system allows it, else a copy; never replacing
// a file that is there.
std::string keepBackup(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string backup = backupPathFor(path);
        // A hard link needs no copying: the later rename only moves the original name to another
        // file, and the old bytes live on under this one. The name was free when backupPathFor
        // looked, but another process may have taken it since, hence the retry on EEXIST.
        if (::link(path.c_str(), backup.c_str()) == 0) return backup;
        if (errno == EEXIST) continue;
        std::error_code ec;
        // Without the overwrite option an existing file is reported as an error and left alone. A
        // copy has new bytes to sync, which a link does not.
        if (fs::copy_file(path, backup, fs::copy_options::none, ec)) {
            syncPath(backup, false);
            return backup;
        }
        if (ec == std::errc::file_exists) continue;
        throw EDatabaseError("Cannot convert the database: cannot keep a backup of '" + path + "'.");
    }
    throw EDatabaseError("Cannot convert the database: no free name for a backup of '" + path + "'.");
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The conversion's file, created with the original's mode and group and
// locked (flock) until it is renamed or removed: a later start can then tell
// a running conversion's file from one a killed conversion left behind.
class TempFile {
public:
    explicit TempFile(const std::string& original) {
        struct stat source {};
        if (::stat(original.c_str(), &source) != 0)
            throw EDatabaseError("Cannot read the database file '" + original + "'.");
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Built afresh on each attempt, because mkstemp writes the chosen name over the X
            // characters.
            path_ = original + kTempMark + std::string(kTempRandom, 'X');
            fd_ = ::mkstemp(path_.data());
            if (fd_ < 0) break;
            struct stat mine {
            }, named{};
            // A start in between may have taken it for a leftover.
            if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &mine) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                sameFile(mine, named)) {
                keepModeAndGroup(source);
                return;
            }
            ::close(fd_);
            fd_ = -1;
        }
        throw EDatabaseError("Cannot convert the database: cannot write in the folder of '" + original + "'.");
    }
    // The names are removed before the descriptor is closed, so the lock covers the file for as
    // long as it can be found.
    ~TempFile() {
        if (!renamed_) {
            ::unlink(path_.c_str());
            ::unlink((path_ + kJournal).c_str());
        }
        ::close(fd_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    void renamedTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            throw EDatabaseError("Cannot convert the database: cannot replace '" + target + "'.");
        renamed_ = true;
    }

private:
    // Without the original's group the group's bits would go to ours.
    void keepModeAndGroup(const struct stat& source) {
        mode_t mode = source.st_mode & 07777;
        // The owner is left as it is. If the group cannot be set, mode 0664 becomes 0604. The mode
        // is set last because changing the group can clear the set-ID bits.
        if (::fchown(fd_, static_cast<uid_t>(-1), source.st_gid) != 0) mode &= ~static_cast<mode_t>(S_IRWXG);
        ::fchmod(fd_, mode);
    }

    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

bool isOurs(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// Removes a conversion's file nobody holds any more, with its journal; an
// empty file or an SQLite database only, so never another program's file
// that happens to look like one by name.
void removeUnlocked(const std::string& file) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe of this name from blocking
    // the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {
    }, named{};
    char head[16] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    // The 16 bytes compared include the string's closing zero, which is part of SQLite's header.
    // An empty file is what a conversion killed before its first write leaves; 1 to 15 bytes or a
    // failed read do not qualify.
    const bool database = got == 0 || (got == 16 && std::memcmp(head, "SQLite format 3", 16) == 0);
    // A running conversion holds the lock, so LOCK_NB fails at once and its file stays. Once
    // locked, the name is looked up again to make sure it still means the file that was opened.
    if (::fstat(fd, &st) == 0 && isOurs(st) && database && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(file.c_str(), &named) == 0 && sameFile(st, named)) {
        const std::string journal = file + kJournal;
        struct stat js {};
        if (::lstat(journal.c_str(), &js) == 0 && isOurs(js)) ::unlink(journal.c_str());
        ::unlink(file.c_str());
    }
    ::close(fd);
}

}  // namespace

void removeLeftovers(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    const std::string prefix = p.filename().string() + kTempMark;
    // If the folder cannot be listed, the iterator is already at its end and nothing is removed.
    for (const auto& entry : fs::directory_iterator(p.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        // For "a.mdb" the names accepted are "a.mdb.converting-" with six letters or digits, and
        // the same with "-journal" after them. The length check above keeps substr within the
        // text.
        const bool journal = rest.substr(kTempRandom) == kJournal;
        if ((!journal && rest.size() != kTempRandom) ||
            !std::all_of(rest.begin(), rest.begin() + kTempRandom, [](unsigned char c) { return std::isalnum(c); }))
            continue;
        const std::string file = (p.parent_path() / name.substr(0, prefix.size() + kTempRandom)).string();
        struct stat st {};
        if (!journal) {
            // A journal whose database still exists is not touched here; removeUnlocked decides
            // about both when it reaches the database.
            removeUnlocked(file);
        } else if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT && ::lstat(entry.path().c_str(), &st) == 0 &&
                   isOurs(st)) {
            ::unlink(entry.path().c_str());  // a journal whose database is gone
        }
    }
}

std::string backupPathFor(const std::string& path) {
    const fs::path p(path);
    const std::string stem = (p.parent_path() / p.stem()).string() + ".jet-backup";
    const std::string ext = p.extension().string();
    std::error_code ec;
    for (int n = 1;; ++n) {
        const std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        // symlink_status does not follow links, so a link that points nowhere still counts as a
        // taken name.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

std::string convertToSqlite(const std::string& path, const std::string& table,
                            const std::vector<std::string>& requiredFields) {
    if (openElsewhere(path))
        throw EDatabaseError("Cannot convert the database: '" + path +
                             "' is open in another program. Close it there and try again.");
    // Recorded before reading, so that a change made while the table is being read shows up in the
    // comparison below.
    const FileState before = stateOf(path);
    const TableData data = readTable(path, table, requiredFields);

    const std::string folder = fs::path(path).parent_path().string();
    TempFile temp(path);  // an empty file is an empty database to SQLite
    writeConverted(data, table, temp.path());
    // The contents must be on disk before the rename, or a crash could leave the original name on
    // an incomplete database.
    syncPath(temp.path(), false);
    if (openElsewhere(path) || !(stateOf(path) == before))
        throw EDatabaseError("Cannot convert the database: '" + path +
                             "' was changed by another program meanwhile; nothing was changed.");
    const std::string backup = keepBackup(path);
    // Secures the backup's name before the original name stops leading to the Jet file; the second
    // sync secures the rename itself.
    syncPath(folder, true);
    temp.renamedTo(path);
    syncPath(folder, true);
    return backup;
}

}  // namespace jet
