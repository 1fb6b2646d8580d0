#include "TDataSource.h"

#include <vector>

#include "TADOTable.h"

TDataSource::TDataSource(std::string name) : name_(std::move(name)) {}

TDataSource::~TDataSource() { setDataSet(nullptr); }

void TDataSource::setDataSet(TADOTable* table) {
    if (table == table_) return;
    if (table_) table_->detach(this);
    table_ = table;
    if (table_) table_->attach(this);
}

int TDataSource::subscribe(Listener listener) {
    const int handle = nextHandle_++;
    listeners_.emplace(handle, std::move(listener));
    return handle;
}

void TDataSource::unsubscribe(int handle) { listeners_.erase(handle); }

void TDataSource::notify(DataEvent event, int row) {
    // A listener may unsubscribe itself or others while being called.
    std::vector<int> handles;
    handles.reserve(listeners_.size());
    for (const auto& entry : listeners_) handles.push_back(entry.first);
    for (int handle : handles) {
        const auto it = listeners_.find(handle);
        if (it != listeners_.end()) {
            const Listener listener = it->second;
            listener(event, row);
        }
    }
}
