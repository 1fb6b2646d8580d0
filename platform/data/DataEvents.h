#pragma once
// What a table tells the views bound to it, and the subscriptions that hear
// it. A notifier owns a DataListeners list; each listener is held by a
// Subscription that takes it off the list when destroyed. Either side may
// go first: a list that goes (its notifier dies) sends a last Reset and
// leaves its subscriptions inert, so a view never reaches a dead source and
// a source never calls a dead view. Everything runs on the owner thread.
#include <functional>
#include <map>
#include <memory>

enum class DataEvent {
    Reset,         // the whole view is new: open, close, filter change, the source went
    RowChanged,    // visible row `row` holds new values
    RowInserted,   // a row appeared at visible index `row`
    RowRemoved,    // visible row `row` is gone
    CurrentMoved,  // the current row is now visible index `row` (-1: none)
    StateChanged,  // browse / edit / insert state changed
    RowsArrived,   // a background read ended: rows shown empty so far have their values
};

using DataListener = std::function<void(DataEvent event, int row)>;

class DataListeners;

// One listener's place on a list; move-only. Destroying it (or reset())
// takes the listener off, once, whichever of the two is still there.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset();
    // Whether the notifier is still there and still calls this listener:
    // what the subscriber checks before it reaches the notifier.
    bool live() const;

private:
    friend class DataListeners;
    struct Entries;
    Subscription(const std::shared_ptr<Entries>& entries, int handle) : entries_(entries), handle_(handle) {}

    std::weak_ptr<Entries> entries_;
    int handle_ = 0;
};

class DataListeners {
public:
    DataListeners();
    ~DataListeners() { close(); }
    DataListeners(const DataListeners&) = delete;
    DataListeners& operator=(const DataListeners&) = delete;

    Subscription subscribe(DataListener listener);
    // Calls every listener in the order they came. A listener may take
    // itself or others off, or subscribe others (they hear the next event).
    void notify(DataEvent event, int row) const;
    // The notifier goes: subscriptions stop being live, then every listener
    // hears a last Reset (asking its subscription, it finds the source gone)
    // and the list empties. Called by the destructor; once is enough.
    void close();

private:
    std::shared_ptr<Subscription::Entries> entries_;
};
