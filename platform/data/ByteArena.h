#pragma once
// A growable byte buffer on malloc/realloc. Large blocks live in their own
// mappings, so growing and the final trim move page tables instead of copying
// bytes, and capacity that is never written never becomes resident.
#include <cstddef>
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
        if (count) std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void push(char c) {
        if (size_ == capacity_) resize(grown(size_ + 1));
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

    void resize(std::size_t capacity) {
        if (capacity == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        void* next = std::realloc(data_, capacity);
        if (!next) throw std::bad_alloc();
        data_ = static_cast<char*>(next);
        capacity_ = capacity;
    }

    void swap(ByteArena& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
