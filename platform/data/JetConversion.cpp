/*
 * Converts a Jet database file in place to an SQLite file holding one table, and keeps the
 * original under a backup name. The table is read into memory, written to a temporary file in the
 * same folder and synced. Only then is the original checked again, given its second name and
 * replaced by a rename. The order matters: until the rename the path still leads to the old file,
 * so a failure before it leaves the database as it was. Failures are thrown with messages meant
 * for the user.
 */
#include "JetConversion.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// What the file was at one moment, to tell later whether anybody touched it. Device and inode
// catch a file swapped for another under the same name. The bytes are compared too, because a
// write within the timestamp's resolution can leave size and time as they were.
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
    // The lock file has the database's name with the extension replaced: orders.mdb is checked
    // against orders.ldb and orders.laccdb.
    for (const char* ext : {".ldb", ".laccdb"}) {
        fs::path lock = p;
        lock.replace_extension(ext);
        std::error_code ec;
        if (fs::exists(lock, ec)) return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Start and length stay 0, which means the whole file. Asking about a write lock finds read
    // locks as well as write locks, and F_GETLK only asks, so no lock is taken here.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Forces a file's data to disk, or with folder set the folder's entries: a new or renamed name is
// only lasting once its folder is synced as well.
void syncPath(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) ::close(fd);
        throw EDatabaseError("Cannot convert the database: cannot write to '" + path + "'; the disk may be full.");
    }
    ::close(fd);
}

// Closes the database on every way out. SQLite may hand over a handle even when opening fails, and
// closing a null one does nothing.
struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

void exec(sqlite3* db, const std::string& sql, const std::string& path) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError("Cannot convert the database: cannot write '" + path + "' (" + sqlite3_errmsg(db) + ").");
}

void writeConverted(const TableData& data, const std::string& table, const std::string& target) {
    Db out;
    // Without SQLITE_OPEN_CREATE the target has to exist already; the caller has made it as an
    // empty file.
    if (sqlite3_open_v2(target.c_str(), &out.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw EDatabaseError("Cannot convert the database: cannot create '" + target + "'.");
    // All rows go into a single transaction, which spares a sync to disk for each row. If anything
    // throws before COMMIT, closing the database rolls it back.
    exec(out.db, "PRAGMA synchronous=FULL; BEGIN", target);
    std::string create = "CREATE TABLE " + sqlite::quoteIdentifier(table) + "(";
    std::string insert = "INSERT INTO " + sqlite::quoteIdentifier(table) + " VALUES(";
    for (std::size_t f = 0; f < data.fieldNames.size(); ++f) {
        // Fields ID, Qty and Name with keyField 0 and Qty a whole number become ID INTEGER PRIMARY
        // KEY AUTOINCREMENT, Qty INTEGER and Name TEXT, with three marks in the insert. With
        // keyField -1 the table gets no declared key.
        const bool key = static_cast<int>(f) == data.keyField;
        create += (f ? ", " : "") + sqlite::quoteIdentifier(data.fieldNames[f]) +
                  (key ? " INTEGER PRIMARY KEY AUTOINCREMENT" : data.integerFields[f] ? " INTEGER" : " TEXT");
        insert += f ? ", ?" : "?";
    }
    exec(out.db, create + ")", target);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(out.db, (insert + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw EDatabaseError("Cannot convert the database: " + std::string(sqlite3_errmsg(out.db)) + ".");
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    const Snapshot& s = data.snapshot;
    for (std::int32_t r = 0; r < s.rowCount(); ++r) {
        for (int f = 0; f < s.fieldCount(); ++f) {
            const std::string_view text = s.text(r, f);
            // SQLite counts parameters from 1, fields here from 0. SQLITE_STATIC makes SQLite use
            // the snapshot's own bytes without a copy, so the snapshot must stay unchanged until
            // the step is done.
            if (s.isNull(r, f)) sqlite3_bind_null(st.get(), f + 1);
            else if (data.integerFields[static_cast<std::size_t>(f)]) sqlite3_bind_int64(st.get(), f + 1, std::stoll(std::string(text)));
            else sqlite3_bind_text(st.get(), f + 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            throw EDatabaseError("Cannot convert the database: a row could not be stored (" +
                                 std::string(sqlite3_errmsg(out.db)) + "); two rows may share an ID.");
        // A statement that has run must be reset before new values can be bound to it.
        sqlite3_reset(st.get());
    }
    st.reset();
    exec(out.db, "COMMIT", target);
}

// Keeps the original's bytes under the backup name: a second name for the
// same file where the file system allows it, else a copy; never replacing
// a file that is there.
std::string keepBackup(const std::string& path) {
    // Another program may take the free name between the look and the link or copy. Both refuse an
    // existing name, so the loop just asks for the next free one, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string backup = backupPathFor(path);
        if (::link(path.c_str(), backup.c_str()) == 0) return backup;
        if (errno == EEXIST) continue;
        std::error_code ec;
        if (fs::copy_file(path, backup, fs::copy_options::none, ec)) {
            // A copy is new data that has to reach the disk before the original's name is given
            // away; a link shares the bytes already there.
            syncPath(backup, false);
            return backup;
        }
        if (ec == std::errc::file_exists) continue;
        throw EDatabaseError("Cannot convert the database: cannot keep a backup of '" + path + "'.");
    }
    throw EDatabaseError("Cannot convert the database: no free name for a backup of '" + path + "'.");
}

}  // namespace

std::string backupPathFor(const std::string& path) {
    const fs::path p(path);
    const std::string stem = (p.parent_path() / p.stem()).string() + ".jet-backup";
    const std::string ext = p.extension().string();
    std::error_code ec;
    for (int n = 1;; ++n) {
        const std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        // Looks at the name itself without following links, so a symbolic link that leads nowhere
        // still counts as taken.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

std::string convertToSqlite(const std::string& path, const std::string& table,
                            const std::vector<std::string>& requiredFields) {
    if (openElsewhere(path))
        throw EDatabaseError("Cannot convert the database: '" + path +
                             "' is open in another program. Close it there and try again.");
    // Taken before the read, so that a change made while the rows are being read shows up in the
    // comparison below.
    const FileState before = stateOf(path);
    const TableData data = readTable(path, table, requiredFields);

    const std::string folder = fs::path(path).parent_path().string();
    // The temporary file lies beside the database because a rename works only within one file
    // system. mkstemp replaces the six X's in place, so temp then holds the real name.
    std::string temp = path + ".converting-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw EDatabaseError("Cannot convert the database: cannot write in the folder of '" + path + "'.");
    ::close(fd);  // an empty file is an empty database to SQLite
    try {
        writeConverted(data, table, temp);
        syncPath(temp, false);
        // The last look before anything visible happens. It comes after the slow work of reading
        // and writing, to keep the time in which a change could go unnoticed short.
        if (openElsewhere(path) || !(stateOf(path) == before))
            throw EDatabaseError("Cannot convert the database: '" + path +
                                 "' was changed by another program meanwhile; nothing was changed.");
        // The backup name must exist before the rename: the rename takes the path away from the
        // old file, and without a second name its contents would be gone.
        const std::string backup = keepBackup(path);
        syncPath(folder, true);
        if (::rename(temp.c_str(), path.c_str()) != 0)
            throw EDatabaseError("Cannot convert the database: cannot replace '" + path + "'.");
        syncPath(folder, true);
        return backup;
    } catch (...) {
        ::unlink(temp.c_str());
        ::unlink((temp + "-journal").c_str());
        throw;
    }
}

}  // namespace jet
