#pragma once
// A table opened as a static snapshot: every row is read into memory;
// reading, walking and filtering work on the snapshot. Each write is one SQL
// statement with bound parameters, then applied to the snapshot. A big table
// hands over its row count and first rows at Open and finishes reading on a
// thread of its own; whatever needs a row not yet in waits for it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TField.h"

class TADOConnection;
class TDataSource;

enum class TDataSetState { Inactive, Browse, Edit, Insert };

class TADOTable {
public:
    explicit TADOTable(std::string name = "ADOTable1");
    ~TADOTable();
    TADOTable(const TADOTable&) = delete;
    TADOTable& operator=(const TADOTable&) = delete;

    const std::string& Name() const { return name_; }
    void setConnection(TADOConnection* connection) { connection_ = connection; }
    void setTableName(const std::string& name) { tableName_ = name; }
    const std::string& TableName() const { return tableName_; }
    // Fields the table must have (any case); Open fails naming the first
    // one missing. Empty: whatever the table has.
    void setRequiredFields(std::vector<std::string> names);

    // --- open / close -------------------------------------------------------
    void Open();    // throws EDatabaseError (missing table or field, closed connection)
    void Close();
    bool Active() const;
    TDataSetState State() const;

    // --- filter -------------------------------------------------------------
    void setFiltered(bool on);
    bool Filtered() const;
    // Unchanged text: nothing. Otherwise settles a pending edit, replaces the
    // condition (empty removes it) and makes the first visible row current.
    // A rejected text throws; filter, visible rows and current row stay.
    // On a closed table the text is only recorded.
    void setFilter(const std::string& text);
    const std::string& Filter() const;

    // --- visible rows and the cursor ---------------------------------------
    int RecordCount() const;          // visible rows; throws when closed
    int CurrentIndex() const;         // visible index of the current row, -1 if none
    void MoveTo(int visibleIndex);    // clamps into range; notifies
    void First();
    void Last();
    void Next();                      // past the end stays on the last row, Eof() true
    void Prior();
    bool Eof() const;
    bool Bof() const;

    // --- fields -------------------------------------------------------------
    int FieldCount() const;
    TField& FieldByName(const std::string& name);  // ignores case; throws "Field 'x' not found"
    TField& Fields(int index);

    // Raw text of a visible row's field for views, without copying: the
    // stored bytes exactly, NULs and invalid UTF-8 included. Views show each
    // invalid byte as U+FFFD and a NUL as U+0000, and the search matches
    // that. Null reads as empty. Valid until the next change of the table.
    std::string_view CellText(int visibleIndex, int fieldIndex) const;
    bool CellIsNull(int visibleIndex, int fieldIndex) const;

    // --- writes -------------------------------------------------------------
    // One value per field in field order; std::nullopt leaves it Null (an
    // auto-number key gets its value from the database). Stored at once; the
    // new row is appended to the view and becomes current.
    void InsertRecord(const std::vector<std::optional<std::string>>& values);
    void Edit();
    void Post();      // one UPDATE; fails if another process changed or removed the row
    void Cancel();
    void Delete();    // next row becomes current, or the previous one at the end

    // --- bound data sources (called by TDataSource) -------------------------
    void attach(TDataSource* source);
    void detach(TDataSource* source);

    // Internal pieces used by TField.
    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::string name_;
    std::string tableName_;
    TADOConnection* connection_ = nullptr;
    std::unique_ptr<Impl> impl_;
};
