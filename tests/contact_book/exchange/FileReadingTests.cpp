// Contact files as the file system hands them over: a file another program
// shortens while it is read, and paths that are not files at all.
#include <gtest/gtest.h>

#include <fstream>

#include "ContactFiles.h"
#include "ErrorOf.h"
#include "ExchangeTesting.h"
#include "FilledPipe.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

TEST(ContactFileReading, AFileShortenedWhileItIsReadKeepsTheContactsItHadWhenOpened) {
    TempFolder folder;
    const fs::path path = folder.path() / "many.vcf";
    std::vector<ContactRecord> contacts(2000, ContactRecord{"Ann", "Lee", "Main Street 1", "555 0100"});
    std::ofstream(path, std::ios::binary) << vCardText(contacts, VCardVersion::V4_0);
    ASSERT_GT(fs::file_size(path), 64u * 1024) << "the file spans many pages";

    std::size_t read = 0;
    readContactFile(path.string(), [&](ContactRecord&&) {
        if (read++ == 0) fs::resize_file(path, 0);
    });
    EXPECT_EQ(read, contacts.size());
}

TEST(ContactFileReading, PathsThatAreNoFilesAreRefusedNamingThem) {
    TempFolder folder;
    const fs::path pipe = folder.path() / "pipe.vcf";
    const FilledPipe filled(pipe);
    const fs::path dir = folder.path() / "dir.csv";
    fs::create_directory(dir);
    const struct {
        fs::path path;
        const char* kind;
    } cases[] = {{pipe, "a named pipe (FIFO)"}, {dir, "a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorOf([&] { readContactFile(c.path.string(), [](ContactRecord&&) {}); }),
                  c.path.string() + ": this is " + c.kind + ", not a contact file.");
    }
}

}  // namespace
