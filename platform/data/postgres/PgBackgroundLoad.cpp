#include "PgBackgroundLoad.h"

#include <sys/socket.h>

#include <chrono>
#include <exception>
#include <new>

#include "DataError.h"
#include "PgCopyReader.h"
#include "PgSession.h"
#include "WaitService.h"

namespace {

// The thread's waits show nothing; closing the table cancels them.
class StoppableWaits : public WaitService {
public:
    explicit StoppableWaits(const std::atomic<bool>& stop) : stop_(stop) {}

protected:
    bool boxStep(const std::string&, int, int, int) override { return !stop_; }

private:
    const std::atomic<bool>& stop_;
};

const char* const kClosed = "The table was closed while it was being read.";

}  // namespace

PgBackgroundLoad::PgBackgroundLoad(Plan plan)
    : plan_(std::move(plan)), startedFuture_(startedPromise_.get_future()), thread_([this] { run(); }) {}

// The connection's socket, published for as long as it is open.
struct PgBackgroundLoad::Published {
    Published(PgBackgroundLoad& load, int socket) : load_(load) {
        const std::lock_guard lock(load_.socketMutex_);
        if (load_.stop_) throw EDatabaseError(kClosed);
        load_.socket_ = socket;
    }
    ~Published() {
        const std::lock_guard lock(load_.socketMutex_);
        load_.socket_ = -1;
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    PgBackgroundLoad& load_;
};

PgBackgroundLoad::~PgBackgroundLoad() {
    {
        const std::lock_guard lock(socketMutex_);
        stop_ = true;
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
}

bool PgBackgroundLoad::awaitStarted(int ms) {
    if (startedFuture_.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) return false;
    startedFuture_.get();
    return true;
}

bool PgBackgroundLoad::finish(Snapshot& rows, std::string& error) {
    if (thread_.joinable()) thread_.join();
    rows = std::move(rows_);
    if (error_.empty()) return true;
    error = error_;
    return false;
}

void PgBackgroundLoad::run() {
    try {
        read();
    } catch (const std::bad_alloc& e) {
        // Memory running out inside a row leaves that row half built.
        rows_ = Snapshot();
        error_ = userMessage(e, "read the whole table");
    } catch (const std::exception& e) {
        error_ = userMessage(e, "read the whole table");
    }
    if (!startedSent_) startedPromise_.set_exception(std::make_exception_ptr(EDatabaseError(error_)));
    ended_ = true;
    if (plan_.ended && !stop_) plan_.ended();
}

void PgBackgroundLoad::read() {
    PgSession session(plan_.info, "", std::make_shared<StoppableWaits>(stop_));
    session.setTimeoutMs(plan_.timeoutMs);
    const Published published(*this, pq().PQsocket(session.handle()));
    const std::string& doing = plan_.doing;
    session.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, "", doing);
    // The server made the name; it holds no quote.
    session.run("SET TRANSACTION SNAPSHOT '" + plan_.snapshotId + "'", {}, "", doing);
    startedSent_ = true;
    startedPromise_.set_value();
    for (const std::string& sql : plan_.settings) session.run(sql, {}, "", doing);

    rows_ = Snapshot(plan_.fieldCount);
    rows_.reserve(plan_.reserveBytes, plan_.reserveRows);
    PgCopyReader reader(rows_, plan_.fieldCount, plan_.keyField);
    try {
        session.copyOut(plan_.copySql, "", doing, [&](const char* data, int bytes) {
            if (stop_) throw EDatabaseError(kClosed);
            reader.feed(std::string_view(data, static_cast<std::size_t>(bytes)));
        });
        if (!reader.finished()) throw EDatabaseError("The rows sent by " + session.location() + " ended early.");
        // A connection opened again on the way would have read outside the snapshot.
        if (pq().PQtransactionStatus(session.handle()) != PQTRANS_INTRANS)
            throw EDatabaseError("The connection to " + session.location() + " was lost while trying to " + doing +
                                 ".");
    } catch (...) {
        if (stop_) throw EDatabaseError(kClosed);
        // The rows that came stay, in key order.
        reader.keepWhatCame();
        rows_.trim();
        throw;
    }
    reader.keepWhatCame();
    rows_.trim();
    session.run("COMMIT", {}, "", doing);
}
