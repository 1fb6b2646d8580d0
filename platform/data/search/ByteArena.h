#pragma once
// A growable byte buffer on malloc/realloc. Large blocks live in their own
// mappings, so growing and the final trim move page tables instead of copying
// bytes, and capacity that is never written never becomes resident.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

class ByteArena {
public:
    ByteArena() = default;
    ~ByteArena() { std::free(data_); }
    ByteArena(ByteArena&& other) noexcept { swap(other); }
    ByteArena& operator=(ByteArena&& other) noexcept {
        ByteArena(std::move(other)).swap(*this);
        return *this;
    }
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

    void reserve(std::size_t bytes) {
        if (bytes > capacity_) resize(bytes);
    }
    void append(const char* bytes, std::size_t count) {
        if (size_ + count > capacity_) resize(grown(size_ + count));
        if (size_ + count > populated_) populateAhead(size_ + count);
        if (count) std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    // bytes followed by one NUL, with one check for room: a cell of a table.
    void appendEnded(const char* bytes, std::size_t count) {
        const std::size_t end = size_ + count + 1;
        if (end > capacity_) resize(grown(end));
        if (end > populated_) populateAhead(end);
        copyShort(data_ + size_, bytes, count);
        data_[end - 1] = '\0';
        size_ = end;
    }
    void push(char c) {
        if (size_ == capacity_) resize(grown(size_ + 1));
        if (size_ + 1 > populated_) populateAhead(size_ + 1);
        data_[size_++] = c;
    }
    // Forgets the bytes from size on; the capacity stays.
    void truncate(std::size_t size) {
        if (size < size_) size_ = size;
    }
    // Gives back the capacity beyond the bytes written.
    void trim() {
        if (capacity_ > size_) resize(size_);
    }

private:
    static std::size_t grown(std::size_t need) { return need + need / 2 + 64; }

    // Most cells are a few dozen bytes: two fixed-size moves that may
    // overlap cost less than a call to memcpy per cell.
    static void copyShort(char* to, const char* from, std::size_t n) {
        if (n > 32) {
            std::memcpy(to, from, n);
        } else if (n >= 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else {
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        }
    }

    // Filling a big arena page by page costs a fault per page; asking the
    // kernel for the next stretch in one call is several times cheaper.
    // A kernel without MADV_POPULATE_WRITE refuses, and pages fault as usual.
    void populateAhead(std::size_t need) {
        constexpr std::uintptr_t kPage = 4096;
        constexpr std::size_t kStretch = std::size_t{1} << 20;
        const auto base = reinterpret_cast<std::uintptr_t>(data_);
        const std::uintptr_t from = (base + need) & ~(kPage - 1);
        const std::uintptr_t to = std::min(base + capacity_, from + kStretch) & ~(kPage - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        populated_ = std::max(need, std::size_t(to - base));
    }

    void resize(std::size_t capacity) {
        if (capacity == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            populated_ = 0;
            return;
        }
        void* next = std::realloc(data_, capacity);
        if (!next) throw std::bad_alloc();
        data_ = static_cast<char*>(next);
        capacity_ = capacity;
        populated_ = std::min(populated_, capacity_);
    }

    void swap(ByteArena& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(populated_, other.populated_);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t populated_ = 0;  // bytes known to be backed by memory
};
