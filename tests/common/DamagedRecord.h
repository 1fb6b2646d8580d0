#pragma once
// Damages one row of a SQLite file the way a bad disk sector might, far from
// the file's start: the header-size byte of the row's record becomes 0x7F.
// SQLite still opens the file and counts every row; reading that row fails.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// firstText: the row's first text cell, found nowhere else in the file.
// The file must be closed by every connection.
inline void damageRecordHeader(const std::string& file, const std::string& firstText) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    const std::size_t text = bytes.find(firstText);
    if (text == std::string::npos || bytes.find(firstText, text + 1) != std::string::npos)
        throw std::runtime_error("'" + firstText + "' is not in '" + file + "' exactly once");
    // The record header ends where the first text starts and begins with its
    // own size (short records: one byte per column and one for the size).
    for (std::size_t size = 2; size < 64 && size <= text; ++size) {
        if (static_cast<unsigned char>(bytes[text - size]) != size) continue;
        io.clear();
        io.seekp(static_cast<std::streamoff>(text - size));
        io.put('\x7f');
        if (!io.flush()) throw std::runtime_error("cannot write '" + file + "'");
        return;
    }
    throw std::runtime_error("no record header in front of '" + firstText + "'");
}
