#pragma once
// State of an open table: snapshot, visible rows, cursor, edit buffer.
#include <cassert>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundLoad.h"
#include "FilterExpression.h"
#include "Snapshot.h"
#include "TADOTable.h"
#include "TDataSource.h"

struct TADOTable::Impl {
    explicit Impl(TADOTable& owner) : self(owner) {}

    TADOTable& self;
    bool active = false;
    TDataSetState state = TDataSetState::Inactive;
    bool filtered = false;
    std::string filterText;
    std::vector<std::string> requiredFields;

    std::vector<std::string> fieldNames;
    std::vector<std::unique_ptr<TField>> fields;
    int keyField = -1;                 // field aliasing the row id, or -1
    std::vector<std::int64_t> rowIds;  // only when keyField < 0
    Snapshot snapshot;
    std::vector<std::int32_t> visible;
    // A big table's rows still being read; snapshot holds the first ones
    // and loadingRows the count of all.
    std::unique_ptr<BackgroundLoad> loading;
    std::int64_t loadingRows = 0;
    std::string loadError;  // reading the rest failed; later operations report it
    int current = -1;
    bool bof = true;
    bool eof = true;

    std::vector<std::optional<std::string>> pending;
    std::vector<char> assigned;

    std::vector<TDataSource*> sources;

    // Recent search results, newest first; any write clears them.
    struct CachedSearch {
        std::string needle;
        std::vector<int> fields;
        std::vector<std::int32_t> rows;
    };
    std::list<CachedSearch> searches;

    // --- helpers -----------------------------------------------------------
    [[noreturn]] void fail(const std::string& message) const;
    void checkActive() const;
    void notify(DataEvent event, int row);
    void setState(TDataSetState next);
    void moveCurrent(int index);
    void settle();
    void clearPending();

    // -1 when there is none. current always lies inside visible; the check
    // keeps a slip from reading past its end.
    std::int32_t currentRow() const {
        assert(current < static_cast<int>(visible.size()));
        return current >= 0 && current < static_cast<int>(visible.size()) ? visible[static_cast<std::size_t>(current)]
                                                                           : -1;
    }
    std::int64_t rowId(std::int32_t row) const;
    const std::string& path() const;

    // A filter text parsed against the fields; nothing for an empty text.
    std::optional<filter::Expression> parseFilter(const std::string& text) const;
    // Rows passing the expression (none: all live rows).
    std::vector<std::int32_t> rowsFor(const filter::Expression* expression);
    std::vector<std::int32_t> search(const filter::Expression::ContainsAny& shape);
    void resetView(std::vector<std::int32_t> rows);

    void load();
    // Waits for a background read; false when it failed (loadError says why).
    bool finishLoading();
    // The same, throwing the failure.
    void requireLoaded();
    // Whether row is in the snapshot, waiting for the read if it must.
    bool rowReady(std::int32_t row);
    void postEdit();
    void insertRow(const std::vector<std::optional<std::string>>& values);
    void deleteCurrent();
};
