#include "StorageGateway.h"

#include "DataError.h"

// The forms for engines without an atomic one, or without attachments.

bool StorageGateway::insertAllWith(const RowBatch& rows, const std::vector<RowAttachment>& attachments,
                                   const InsertProgress& progress) {
    const std::int32_t first = snapshot().rowCount();
    if (!insertAll(rows, progress)) return false;
    std::vector<std::pair<std::int64_t, RowAttachment>> items;
    for (std::size_t i = 0; i < attachments.size() && i < rows.rowCount(); ++i) {
        if (!attachments[i].key.empty())
            items.emplace_back(rowId(first + static_cast<std::int32_t>(i)), attachments[i]);
    }
    if (!items.empty()) storeAttachments(items);
    return true;
}

bool StorageGateway::removeAll(const std::vector<std::int32_t>& rows, const InsertProgress& progress) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        remove(rows[i]);
        if (progress && (i + 1) % 1000 == 0) progress(i + 1);
    }
    return true;
}

std::optional<RowAttachment> StorageGateway::attachment(std::int64_t) { return std::nullopt; }

void StorageGateway::forEachAttachment(const AttachmentVisit&) {}

void StorageGateway::storeAttachments(const std::vector<std::pair<std::int64_t, RowAttachment>>& items) {
    if (!items.empty()) throw EDatabaseError("This database keeps nothing beside its rows; nothing was stored.");
}
