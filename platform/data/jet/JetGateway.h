#pragma once
// One table of a Jet file: the rows read once through libmdb, a big table's
// on a thread of its own after the first screens. Writes first
// convert the file (asking the user), then go to the same table of the
// converted SQLite file; this gateway keeps its own row numbers, which the
// view holds, and maps them onto that table's rows.
#include <memory>
#include <string>
#include <vector>

#include "JetEngine.h"
#include "JetLoad.h"
#include "GatewayBase.h"

class JetGateway : public GatewayBase {
public:
    // Reads the rows (a big table: the first ones, the rest on a thread);
    // throws for a damaged file, a missing table or field.
    JetGateway(std::shared_ptr<JetFileState> state, const TableRequest& request);

    // Once converted, the converted table's ID.
    std::int64_t rowId(std::int32_t row) const override;
    std::int32_t insert(const RowValues& values) override;
    void updateRow(std::int32_t row, const RowValues& values, const std::vector<char>& assigned) override;
    void removeRow(std::int32_t row) override;
    bool insertAll(const RowBatch& rows, const InsertProgress& progress) override;
    bool insertAllWith(const RowBatch& rows, const RowBatch& attachments, const InsertProgress& progress) override;
    // A Jet file keeps no attachments; the converted file does.
    bool hasAttachments() const override { return sqlite_ && sqlite_->hasAttachments(); }
    std::optional<RowAttachment> attachment(std::int64_t id) override;
    void forEachAttachment(const AttachmentVisit& visit) override;
    void storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) override;
    // A Jet file is only read, and written only once converted: its rows
    // stay as read.
    void refresh() override {}

private:
    // The converted table, converting the file first (after asking).
    StorageGateway& converted();
    void attach();
    // The converted table's row for row, which must still hold what the
    // user saw; throws saying it was changed or deleted otherwise.
    std::int32_t convertedRow(std::int32_t row);
    std::vector<std::optional<std::string_view>> cellsOf(const Snapshot& s, std::int32_t row) const;
    // Takes the converted table's rows from `first` on into this snapshot.
    void appendConverted(std::int32_t first);
    // The background read of a big table.
    bool readEnded() const override { return reading_->ended(); }
    void takeOverRead() override;

    std::shared_ptr<JetFileState> state_;
    std::vector<std::string> requiredFields_;
    std::string attachments_;
    std::unique_ptr<JetLoad> reading_;  // while load_ is Loading
    std::unique_ptr<StorageGateway> sqlite_;
    std::vector<std::int32_t> toSqlite_;  // per snapshot row; -1: not in the converted table
};
