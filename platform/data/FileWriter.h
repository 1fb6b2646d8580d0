#pragma once
// The one way a file is written: into a new file without a name in the
// target's folder (O_TMPFILE; on a file system without it, a new hidden file
// made with O_EXCL and removed again), renamed over the target only when it
// is whole. No link is ever followed: a link at the target's name is
// replaced, not written through. A file that was there keeps its mode; a new
// one gets the user's umask. Until commit() the target is untouched, and a
// writer dropped before it, or a process killed, leaves nothing behind.
//
// Failures are not thrown: each caller words its own message around
// error(), the system's reason ("No space left on device").
#include <string>
#include <string_view>

class FileWriter {
public:
    explicit FileWriter(std::string path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // False once anything failed; error() says why.
    bool ok() const { return error_.empty(); }
    bool write(std::string_view bytes);
    // Flushes to disk and closes the file, under a hidden name beside the
    // target until commit() (for exports of many files, put in place
    // together); dropping the writer still removes it.
    bool finish();
    // Finishes and puts the file in place; once only.
    bool commit();
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    bool fail(int code);
    bool openFolder();
    void openBeside();
    bool placeUnnamed();
    void discard();

    std::string path_, folder_, name_;
    std::string hiddenName_;  // the work file's name when it has one
    std::string error_;
    int folderFd_ = -1;
    int fd_ = -1;
};
