// Contacts written out with their cards: each visible row as it is now,
// with the rest of its stored card, its UID and when it last changed.
#include <algorithm>

#include "ContactCards.h"
#include "ContactFiles.h"
#include "ContactTransfer.h"
#include "ContactWriter.h"
#include "DataError.h"
#include "FileWriter.h"
#include "TADOTable.h"

namespace {

constexpr const char* kFields[] = {"firstname", "lastname", "address", "phone"};

// The visible rows by ID, and what they are written with.
class ExportWalk {
public:
    ExportWalk(TADOTable& table, ContactWriter& writer) : table_(table), writer_(writer) {
        for (int i = 0; i < 4; ++i) fields_[i] = table.FieldByName(kFields[i]).Index();
        for (int row = 0; row < table.RecordCount(); ++row) ids_.push_back(table.RowId(row));
        ascending_ = std::is_sorted(ids_.begin(), ids_.end());
        keep_ = table.HasAttachments();
    }

    void run() {
        if (ascending_) {
            // One pass over the cards beside one over the rows.
            std::size_t next = 0;
            table_.ForEachAttachment([&](std::int64_t id, const RowAttachment& card) {
                while (next < ids_.size() && ids_[next] < id) writeRow(next++, nullptr);
                if (next < ids_.size() && ids_[next] == id) writeRow(next++, &card);
                return next < ids_.size();
            });
            while (next < ids_.size()) writeRow(next++, nullptr);
        } else {
            for (std::size_t row = 0; row < ids_.size(); ++row) {
                const auto card = table_.Attachment(ids_[row]);
                writeRow(row, card ? &*card : nullptr);
            }
        }
    }

    // Rows that had no card get the one they went out with.
    void keepNewCards() {
        if (newCards_.empty()) return;
        try {
            table_.StoreAttachments(newCards_);
        } catch (const EDatabaseError&) {
            // The file was written; a row keeps its derived UID until a later store.
        }
    }

private:
    void writeRow(std::size_t row, const RowAttachment* card) {
        const int r = static_cast<int>(row);
        const ContactView fields{table_.CellText(r, fields_[0]), table_.CellText(r, fields_[1]),
                                 table_.CellText(r, fields_[2]), table_.CellText(r, fields_[3])};
        if (card) return writeCard(fields, *card);
        const std::int64_t id = ids_[row];
        RowAttachment made{derivedCardUid(location_, id), {}, now_};
        writeCard(fields, made);
        if (keep_) newCards_.emplace_back(id, std::move(made));
    }

    void writeCard(const ContactView& fields, const RowAttachment& card) {
        writer_.write(ExportedContact{fields, card.key, card.changedMs, card.body});
    }

    TADOTable& table_;
    ContactWriter& writer_;
    int fields_[4] = {};
    std::vector<std::int64_t> ids_;
    bool ascending_ = true;
    std::string location_ = table_.DatabaseLocation();
    bool keep_ = false;  // cards can be stored
    std::int64_t now_ = cardClockMs();
    std::vector<std::pair<std::int64_t, RowAttachment>> newCards_;
};

}  // namespace

ExportSummary exportContacts(const std::string& path, TADOTable& table, VCardVersion version) {
    const auto kind = contactFileKind(path);
    if (!kind) throw EDatabaseError(path + ": contacts are written to vCard (.vcf) and CSV (.csv) files only.");
    FileWriter file(path);
    if (!file.ok()) throw EDatabaseError(path + ": cannot write the file (" + file.error() + ").");
    const auto notWritten = [&] {
        return EDatabaseError(path + ": cannot write the file (" + file.error() + "); nothing was exported.");
    };
    ContactWriter writer(*kind, version, [&](std::string_view bytes) {
        if (!file.write(bytes)) throw notWritten();
    });
    ExportWalk walk(table, writer);
    walk.run();
    writer.finish();
    if (!file.commit()) throw notWritten();
    walk.keepNewCards();
    return {static_cast<std::size_t>(table.RecordCount()), writer.replaced(), writer.unreadCards()};
}
