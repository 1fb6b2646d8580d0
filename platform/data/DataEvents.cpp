/*
 * Keeps the listeners of a notifier and calls them by handle. The list owns the shared entries
 * while subscriptions hold them weakly, so either side can be destroyed first.
 */
#include "DataEvents.h"

#include <utility>
#include <vector>

struct Subscription::Entries {
    std::map<int, DataListener> listeners;
    int nextHandle = 1;
    bool closed = false;
};

Subscription::Subscription(Subscription&& other) noexcept
    : entries_(std::move(other.entries_)), handle_(std::exchange(other.handle_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The listener held so far must come off its list before the handle is overwritten, or
        // nothing could remove it later.
        reset();
        entries_ = std::move(other.entries_);
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void Subscription::reset() {
    // Handles start at 1, so erasing 0 or a handle already gone does nothing.
    if (const auto entries = entries_.lock()) entries->listeners.erase(handle_);
    entries_.reset();
    handle_ = 0;
}

bool Subscription::live() const {
    const auto entries = entries_.lock();
    return entries && !entries->closed && entries->listeners.count(handle_) > 0;
}

DataListeners::DataListeners() : entries_(std::make_shared<Subscription::Entries>()) {}

Subscription DataListeners::subscribe(DataListener listener) {
    const int handle = entries_->nextHandle++;
    entries_->listeners.emplace(handle, std::move(listener));
    return Subscription(entries_, handle);
}

void DataListeners::notify(DataEvent event, int row) const {
    // Held here: a listener may destroy the notifier, and with it this list.
    const std::shared_ptr<Subscription::Entries> entries = entries_;
    // Handles are copied first because listeners may change the map during the calls; one added
    // meanwhile is not in this copy.
    std::vector<int> handles;
    handles.reserve(entries->listeners.size());
    for (const auto& entry : entries->listeners) handles.push_back(entry.first);
    for (const int handle : handles) {
        const auto it = entries->listeners.find(handle);
        if (it == entries->listeners.end()) continue;
        // A copy: the listener may take itself off while it runs.
        const DataListener listener = it->second;
        listener(event, row);
    }
}

void DataListeners::close() {
    if (entries_->closed) return;
    // Set before the last Reset, so live() is already false for listeners that ask, and a nested
    // close returns at once.
    entries_->closed = true;
    notify(DataEvent::Reset, -1);
    entries_->listeners.clear();
}
