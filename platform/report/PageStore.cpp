#include "PageStore.h"

#include <QByteArray>
#include <QTemporaryFile>
#include <cassert>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <stdexcept>

#include "DataError.h"

namespace {

// Encoded runs stay in memory up to this many bytes, then move to a file.
// Small, so the move is one short write, not a stall of the window.
constexpr std::size_t kInMemoryBytes = 2u << 20;

template <class T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Where the item count sits in a run: after the page's width and height.
constexpr std::size_t kCountAt = 2 * sizeof(double);

template <class T>
T take(const char*& p, const char* end) {
    if (end - p < static_cast<std::ptrdiff_t>(sizeof(T))) throw std::runtime_error("damaged page run");
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

PreparedPage decode(const QByteArray& run) {
    const char* p = run.constData();
    const char* end = p + run.size();
    PreparedPage page;
    page.widthMm = take<double>(p, end);
    page.heightMm = take<double>(p, end);
    const auto count = take<std::uint32_t>(p, end);
    page.items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        DrawItem item;
        const double x = take<double>(p, end), y = take<double>(p, end);
        const double w = take<double>(p, end), h = take<double>(p, end);
        item.box = QRectF(x, y, w, h);
        item.style = take<std::int32_t>(p, end);
        item.dataRow = take<std::int32_t>(p, end);
        const auto length = take<std::uint32_t>(p, end);
        if (static_cast<std::uint64_t>(end - p) < length) throw std::runtime_error("damaged page run");
        item.text = QString::fromUtf8(p, static_cast<qsizetype>(length));
        p += length;
        page.items.push_back(std::move(item));
    }
    return page;
}

}  // namespace

void PageWriter::start(double widthMm, double heightMm) {
    run_.clear();
    count_ = 0;
    put(run_, widthMm);
    put(run_, heightMm);
    put(run_, count_);
}

void PageWriter::add(const QRectF& box, int style, int dataRow, std::string_view utf8) {
    assert(started());
    put(run_, box.x());
    put(run_, box.y());
    put(run_, box.width());
    put(run_, box.height());
    put(run_, static_cast<std::int32_t>(style));
    put(run_, static_cast<std::int32_t>(dataRow));
    put(run_, static_cast<std::uint32_t>(utf8.size()));
    run_.append(utf8);
    ++count_;
}

void PageWriter::add(const QRectF& box, int style, int dataRow, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    add(box, style, dataRow, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string_view PageWriter::run() {
    assert(started());
    std::memcpy(run_.data() + kCountAt, &count_, sizeof count_);
    return run_;
}

struct PageStore::Backing {
    // Copies of a store share this in other threads (an export beside the
    // window reads while the preview paints): the file's position and the
    // memory's growth are not for two at once.
    mutable std::mutex lock;
    QByteArray memory;                     // runs while small
    std::unique_ptr<QTemporaryFile> file;  // all runs once spilled
    std::uint64_t bytes = 0;

    Backing() = default;
    Backing(const Backing&) = delete;
    Backing& operator=(const Backing&) = delete;
    ~Backing() {
        if (!file) return;
        // Freeing a file of hundreds of megabytes takes a while: the file
        // goes from the folder now, its blocks when this last handle closes,
        // beside the window's thread.
        const int last = ::dup(static_cast<int>(file->handle()));
        file.reset();
        if (last >= 0) std::thread([last] { ::close(last); }).detach();
    }

    void append(std::string_view run) {
        const std::lock_guard<std::mutex> hold(lock);
        const auto size = static_cast<qsizetype>(run.size());
        if (!file && static_cast<std::size_t>(memory.size() + size) > kInMemoryBytes) spill();
        if (file) {
            if (file->pos() != static_cast<qint64>(bytes)) file->seek(static_cast<qint64>(bytes));
            if (file->write(run.data(), size) != size)
                throw EDatabaseError(QStringLiteral("Cannot write the report's pages to the temporary file '%1': %2.")
                                         .arg(file->fileName(), file->errorString())
                                         .toStdString());
        } else {
            memory.append(run.data(), size);
        }
        bytes += static_cast<std::uint64_t>(run.size());
    }

    // Moves the runs to a temporary file; stays in memory when none can be made.
    void spill() {
        auto temp = std::make_unique<QTemporaryFile>();
        if (!temp->open() || temp->write(memory) != memory.size()) return;
        file = std::move(temp);
        memory = QByteArray();
        // The runs grew by reallocation; the heap would otherwise keep their
        // megabytes after they moved out.
        malloc_trim(0);
    }

    QByteArray read(std::uint64_t from, std::uint64_t to) const {
        const std::lock_guard<std::mutex> hold(lock);
        const auto length = static_cast<qsizetype>(to - from);
        if (!file) return memory.mid(static_cast<qsizetype>(from), length);
        file->seek(static_cast<qint64>(from));
        return file->read(length);
    }
};

PageStore::PageStore() : backing_(std::make_shared<Backing>()), offsets_{0} {}

void PageStore::push_back(const PreparedPage& page) {
    PageWriter writer;
    writer.start(page.widthMm, page.heightMm);
    for (const DrawItem& item : page.items) writer.add(item.box, item.style, item.dataRow, item.text);
    push_back(writer);
}

void PageStore::push_back(PageWriter& page) {
    // A copy that appended since sharing would have moved the end on.
    if (backing_->bytes != offsets_.back()) {
        auto own = std::make_shared<Backing>();
        for (std::size_t i = 0; i < size(); ++i) {
            const QByteArray run = backing_->read(offsets_[i], offsets_[i + 1]);
            own->append(std::string_view(run.constData(), static_cast<std::size_t>(run.size())));
        }
        backing_ = std::move(own);
    }
    backing_->append(page.run());
    offsets_.push_back(backing_->bytes);
}

void PageStore::clear() {
    backing_ = std::make_shared<Backing>();
    offsets_.assign(1, 0);
    for (Decoded& d : decoded_) d = {};
}

const PreparedPage& PageStore::operator[](std::size_t index) const {
    assert(index < size());
    for (const Decoded& d : decoded_)
        if (d.index == index) return d.page;
    Decoded& slot = decoded_[older_];
    older_ = 1 - older_;
    slot.page = decode(backing_->read(offsets_[index], offsets_[index + 1]));
    slot.index = index;
    return slot.page;
}

const PreparedPage& PageStore::at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("page index out of range");
    return (*this)[index];
}

std::size_t PageStore::memoryBytes() const {
    const std::lock_guard<std::mutex> hold(backing_->lock);
    return static_cast<std::size_t>(backing_->memory.capacity());
}

bool PageStore::operator==(const PageStore& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (decode(backing_->read(offsets_[i], offsets_[i + 1])) != other[i]) return false;
    return true;
}
