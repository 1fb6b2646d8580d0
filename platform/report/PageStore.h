#pragma once
// The pages of a prepared report, kept compact: each page is encoded into a
// byte run when it is added and decoded when it is read. Past a few
// megabytes the runs go to a temporary file, so a report of tens of
// thousands of pages takes little memory. Copies share the runs (pages are
// only ever appended); clear() gives them back. One store is for one thread,
// but copies of it may be read in different threads at once.
#include <QRectF>
#include <QString>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct DrawItem {
    QString text;
    QRectF box;        // millimetres on the paper
    int style = 0;     // index into PreparedReport::styles
    int dataRow = -1;  // ordinal of the data band that printed it, -1 outside data bands
    bool operator==(const DrawItem&) const = default;
};

struct PreparedPage {
    double widthMm = 0, heightMm = 0;
    std::vector<DrawItem> items;
    bool operator==(const PreparedPage&) const = default;
};

// One page encoded item by item, for code that makes many pages and has no
// need of a PreparedPage in between.
class PageWriter {
public:
    void start(double widthMm, double heightMm);
    void add(const QRectF& box, int style, int dataRow, std::string_view utf8);
    void add(const QRectF& box, int style, int dataRow, const QString& text);
    bool started() const { return !run_.empty(); }
    // The page's run; valid until the next start().
    std::string_view run();

private:
    std::string run_;
    std::uint32_t count_ = 0;
};

class PageStore {
public:
    PageStore();

    std::size_t size() const { return offsets_.size() - 1; }
    bool empty() const { return size() == 0; }
    void push_back(const PreparedPage& page);
    void push_back(PageWriter& page);
    void clear();
    // The decoded page, kept until two other pages of this store are read.
    const PreparedPage& operator[](std::size_t index) const;
    const PreparedPage& at(std::size_t index) const;
    const PreparedPage& back() const { return (*this)[size() - 1]; }
    // Bytes the encoded pages take in memory (not those spilled to disk).
    std::size_t memoryBytes() const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PreparedPage;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const PreparedPage&;
        const_iterator(const PageStore* store, std::size_t index) : store_(store), index_(index) {}
        const PreparedPage& operator*() const { return (*store_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const PageStore* store_;
        std::size_t index_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const PageStore& other) const;

private:
    struct Backing;
    std::shared_ptr<Backing> backing_;
    std::vector<std::uint64_t> offsets_;  // start of each page's run, and the end of the last
    // The two pages read last, so two may be held at once.
    struct Decoded {
        std::size_t index = SIZE_MAX;
        PreparedPage page;
    };
    mutable Decoded decoded_[2];
    mutable int older_ = 0;
};
