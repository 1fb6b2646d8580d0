#pragma once
// Presents a table to bound views and tells them when its data or its
// current row changes.
#include <functional>
#include <map>
#include <string>

class TADOTable;

enum class DataEvent {
    Reset,         // the whole view is new: open, close, filter change
    RowChanged,    // visible row `row` holds new values
    RowInserted,   // a row appeared at visible index `row`
    RowRemoved,    // visible row `row` is gone
    CurrentMoved,  // the current row is now visible index `row` (-1: none)
    StateChanged,  // browse / edit / insert state changed
    RowsArrived,   // a background read ended: rows shown empty so far have their values
};

class TDataSource {
public:
    using Listener = std::function<void(DataEvent event, int row)>;

    explicit TDataSource(std::string name = "DataSource1");
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const std::string& Name() const { return name_; }
    void setDataSet(TADOTable* table);
    TADOTable* DataSet() const { return table_; }

    // Returns a handle for unsubscribe().
    int subscribe(Listener listener);
    void unsubscribe(int handle);

    // Called by the table.
    void notify(DataEvent event, int row);

private:
    std::string name_;
    TADOTable* table_ = nullptr;
    std::map<int, Listener> listeners_;
    int nextHandle_ = 1;
};
