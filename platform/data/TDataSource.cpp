/*
 * Forwards the table's events to the source's own listeners; switching tables ends the old
 * subscription before announcing one Reset.
 */
#include "TDataSource.h"

#include "TADOTable.h"

TDataSource::TDataSource(std::string name) : name_(std::move(name)) {}

void TDataSource::setDataSet(TADOTable* table) {
    if (table == DataSet()) return;
    tableLink_.reset();
    table_ = table;
    if (table_) tableLink_ = table_->subscribe([this](DataEvent event, int row) { listeners_.notify(event, row); });
    listeners_.notify(DataEvent::Reset, -1);
}
