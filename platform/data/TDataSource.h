#pragma once
// Presents a table to bound views and tells them when its data or its
// current row changes. The source subscribes to its table and bound views
// subscribe to the source; either may be destroyed before the others: the
// one that goes leaves the others' subscriptions inert, and the views hear
// a Reset after which DataSet() (or their source) is gone.
#include <string>

#include "DataEvents.h"

class TADOTable;

class TDataSource {
public:
    using Listener = DataListener;

    explicit TDataSource(std::string name = "DataSource1");
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const std::string& Name() const { return name_; }
    // Bound views hear a Reset when the table changes.
    void setDataSet(TADOTable* table);
    // Null once the table is destroyed.
    TADOTable* DataSet() const { return tableLink_.live() ? table_ : nullptr; }

    // The listener hears every event of the table for as long as the
    // subscription lives (and the source: its end is a last Reset).
    Subscription subscribe(Listener listener) { return listeners_.subscribe(std::move(listener)); }

private:
    std::string name_;
    TADOTable* table_ = nullptr;
    Subscription tableLink_;
    // Last: goes first, while name and table are still whole.
    DataListeners listeners_;
};
