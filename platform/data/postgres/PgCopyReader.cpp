#include "PgCopyReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>

#include "DataError.h"

namespace {

constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and a NUL: 11 bytes
constexpr std::size_t kSignatureSize = 11;

std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}

std::int16_t be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int16_t>((u[0] << 8) | u[1]);
}

std::int64_t be64(const char* p) { return static_cast<std::int64_t>((std::uint64_t{be32(p)} << 32) | be32(p + 4)); }

// Rows taken back for one that arrives late, and rows held aside at most;
// beyond either the rows are sorted once at the end instead.
constexpr int kMostTakenBack = 256;
constexpr std::size_t kMostAside = 65536;

[[noreturn]] void broken(const std::string& why) {
    throw EDatabaseError("The server sent rows in a form this program does not read (" + why + ").");
}

// The rows in the order of their keys, one a row.
Snapshot sortedByKey(const Snapshot& in, const std::vector<std::int64_t>& keys) {
    std::vector<std::int32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    Snapshot out(in.fieldCount());
    out.reserve(in.raw().size(), order.size());
    for (const std::int32_t row : order) {
        out.beginAppend();
        for (int f = 0; f < in.fieldCount(); ++f) {
            if (in.isNull(row, f))
                out.addNull();
            else
                out.addText(in.text(row, f));
        }
        out.endRow();
    }
    return out;
}

}  // namespace

PgCopyReader::PgCopyReader(Snapshot& snapshot, int fieldCount, int keyField)
    : snapshot_(snapshot), fieldCount_(fieldCount), keyField_(keyField) {}

void PgCopyReader::feed(std::string_view data) {
    if (!carry_.empty()) {
        // Join just enough to finish the waiting part, then go on in place.
        carry_.append(data);
        std::string_view joined(carry_);
        std::size_t used;
        while (!joined.empty() && (used = parse(joined)) > 0) joined.remove_prefix(used);
        carry_ = std::string(joined);
        return;
    }
    std::size_t used;
    while (!data.empty() && (used = parse(data)) > 0) data.remove_prefix(used);
    carry_.assign(data);
}

bool PgCopyReader::finished() const {
    if (!carry_.empty()) broken(std::to_string(carry_.size()) + " bytes after the last row");
    return trailerRead_;
}

std::size_t PgCopyReader::parse(std::string_view data) {
    if (trailerRead_) broken("data after the end");
    if (headerRead_) return parseRow(data);
    if (data.size() < kSignatureSize + 8) return 0;
    if (std::memcmp(data.data(), kSignature, kSignatureSize) != 0) broken("no binary header");
    const std::uint32_t extension = be32(data.data() + kSignatureSize + 4);
    if (data.size() < kSignatureSize + 8 + extension) return 0;
    headerRead_ = true;
    return kSignatureSize + 8 + extension;
}

std::size_t PgCopyReader::parseRow(std::string_view data) {
    if (data.size() < 2) return 0;
    const std::int16_t count = be16(data.data());
    if (count == -1) {
        putBack(std::nullopt);
        trailerRead_ = true;
        return 2;
    }
    if (count != fieldCount_) broken(std::to_string(count) + " fields in a row of " + std::to_string(fieldCount_));
    // Measure and check the whole row before touching the snapshot.
    std::size_t at = 2;
    for (int f = 0; f < fieldCount_; ++f) {
        if (data.size() < at + 4) return 0;
        const auto length = static_cast<std::int32_t>(be32(data.data() + at));
        at += 4;
        if (length < -1) broken("a field of negative length");
        if (f == keyField_ && length != 2 && length != 4 && length != 8)
            broken(length < 0 ? "a row without its key" : "a key of " + std::to_string(length) + " bytes");
        if (length > 0) at += static_cast<std::size_t>(length);
        if (data.size() < at) return 0;
    }
    // The key first: it decides where the row goes.
    std::int64_t key = 0;
    at = 2;
    for (int f = 0; f < fieldCount_; ++f) {
        const auto length = static_cast<std::int32_t>(be32(data.data() + at));
        const char* bytes = data.data() + at + 4;
        at += 4 + static_cast<std::size_t>(std::max(length, 0));
        if (f != keyField_) continue;
        // smallint, integer or bigint, as the column is declared.
        key = length == 8 ? be64(bytes) : length == 4 ? static_cast<std::int32_t>(be32(bytes)) : be16(bytes);
    }
    if (ascending_ && key < lastKey_ && !makeWay(key)) {
        putBack(std::nullopt);
        ascending_ = false;
    }
    if (ascending_) putBack(key);
    snapshot_.beginAppend();
    at = 2;
    for (int f = 0; f < fieldCount_; ++f) {
        const auto length = static_cast<std::int32_t>(be32(data.data() + at));
        at += 4;
        if (length < 0) {
            snapshot_.addNull();
            continue;
        }
        const char* bytes = data.data() + at;
        at += static_cast<std::size_t>(length);
        if (f != keyField_) {
            snapshot_.addText(std::string_view(bytes, static_cast<std::size_t>(length)));
            continue;
        }
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, key).ptr;
        snapshot_.addText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    lastKey_ = key;
    snapshot_.endRow();
    return at;
}

std::int64_t PgCopyReader::keyOf(std::int32_t row) const {
    const auto text = snapshot_.text(row, keyField_);
    std::int64_t key = 0;
    std::from_chars(text.data(), text.data() + text.size(), key);
    return key;
}

bool PgCopyReader::makeWay(std::int64_t key) {
    // How many of the rows appended last belong after this one.
    const std::int32_t rows = snapshot_.rowCount();
    std::int32_t later = 0;
    while (later < rows && later <= kMostTakenBack && keyOf(rows - 1 - later) > key) ++later;
    if (later > kMostTakenBack || aside_.size() + static_cast<std::size_t>(later) > kMostAside) return false;
    for (; later > 0; --later) {
        const std::int64_t k = keyOf(snapshot_.rowCount() - 1);
        aside_.emplace(k, snapshot_.popLast());
    }
    lastKey_ = snapshot_.rowCount() > 0 ? keyOf(snapshot_.rowCount() - 1) : INT64_MIN;
    return true;
}

void PgCopyReader::putBack(std::optional<std::int64_t> before) {
    while (!aside_.empty() && (!before || aside_.begin()->first < *before)) {
        const std::int64_t key = aside_.begin()->first;
        const Cells cells = std::move(aside_.begin()->second);
        aside_.erase(aside_.begin());
        snapshot_.beginAppend();
        for (const auto& cell : cells) cell ? snapshot_.addText(*cell) : snapshot_.addNull();
        snapshot_.endRow();
        lastKey_ = key;
    }
}

void PgCopyReader::keepWhatCame() {
    putBack(std::nullopt);
    if (ascending_) return;
    // Rows updated in place move in the server's heap: put them in key order.
    std::vector<std::int64_t> keys;
    keys.reserve(static_cast<std::size_t>(snapshot_.rowCount()));
    for (std::int32_t row = 0; row < snapshot_.rowCount(); ++row) keys.push_back(keyOf(row));
    snapshot_ = sortedByKey(snapshot_, keys);
}
