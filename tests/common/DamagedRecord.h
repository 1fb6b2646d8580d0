#pragma once
// Damages a SQLite file the way a bad disk sector might, far from the
// file's start: one row's record, or the whole page that holds a row.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// The header-size byte of the row's record becomes 0x7F: SQLite still opens
// the file and counts every row; reading that row fails.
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

// The type byte of the table page holding the row becomes 0, which no page
// has: SQLite opens the file, but neither reading that page's rows nor
// counting the table's rows gets past it. firstText as above.
inline void damagePageHolding(const std::string& file, const std::string& firstText) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    const std::size_t text = bytes.find(firstText);
    if (bytes.size() < 100 || text == std::string::npos)
        throw std::runtime_error("'" + firstText + "' is not in '" + file + "'");
    // The page size sits big-endian at offset 16 of the file; 1 means 65536.
    const std::size_t stored = static_cast<unsigned char>(bytes[16]) * 256u + static_cast<unsigned char>(bytes[17]);
    const std::size_t pageSize = stored == 1 ? 65536 : stored;
    const std::size_t page = text / pageSize * pageSize;
    if (page == 0) throw std::runtime_error("'" + firstText + "' is on the first page of '" + file + "'");
    io.clear();
    io.seekp(static_cast<std::streamoff>(page));
    io.put('\0');
    if (!io.flush()) throw std::runtime_error("cannot write '" + file + "'");
}
