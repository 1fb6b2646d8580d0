#include "StorageGateway.h"

#include <charconv>

#include "DataError.h"

// The forms for engines without an atomic one, or without attachments.

RowBatch attachmentBatch(const std::vector<RowAttachment>& attachments) {
    RowBatch batch(3);
    for (const RowAttachment& a : attachments) {
        batch.addText(a.key);
        batch.addText(a.body);
        batch.addText(std::to_string(a.changedMs));
    }
    return batch;
}

RowAttachment attachmentAt(const RowBatch& attachments, std::size_t row) {
    const std::string_view changed = attachments.text(row, 2);
    std::int64_t ms = 0;
    std::from_chars(changed.data(), changed.data() + changed.size(), ms);
    return {std::string(attachments.text(row, 0)), std::string(attachments.text(row, 1)), ms};
}

bool StorageGateway::insertAllWith(const RowBatch& rows, const RowBatch& attachments, const InsertProgress& progress) {
    const std::int32_t first = snapshot().rowCount();
    if (!insertAll(rows, progress)) return false;
    std::vector<std::pair<std::int64_t, RowAttachment>> items;
    for (std::size_t i = 0; i < attachments.rowCount() && i < rows.rowCount(); ++i) {
        if (!attachments.text(i, 0).empty())
            items.emplace_back(rowId(first + static_cast<std::int32_t>(i)), attachmentAt(attachments, i));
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
