// Reading contacts for an import and finding out what each one is to the
// table: new, an update of the contact with its card's UID, unchanged, or a
// copy of a contact without a card to tell it by.
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "CardCompare.h"
#include "ContactCards.h"
#include "ContactFiles.h"
#include "ContactTransfer.h"
#include "TADOTable.h"

namespace {

constexpr std::size_t kAskEvery = 4096;  // contacts read between two questions

// The four fields as a row gives them, past its ID (the table's field order).
constexpr int kFirstField = 1;
constexpr int kFields = 4;

// What the table says of one contact read.
struct Verdict {
    enum Kind { New, Update, Unchanged, Skipped };
    Kind kind = New;
    std::int64_t id = 0;
    bool cardSame = false;  // the stored card is the one read
};

std::string_view uidOf(const ContactImport& in, std::size_t i) { return in.cards.text(i, 0); }
std::string_view cardOf(const ContactImport& in, std::size_t i) { return in.cards.text(i, 1); }

bool sameFields(const ContactImport& in, std::size_t i, const std::vector<std::string_view>& row) {
    for (int f = 0; f < kFields; ++f)
        if (in.rows.text(i, kFirstField + f) != row[static_cast<std::size_t>(kFirstField + f)]) return false;
    return true;
}

std::size_t fieldsHash(const std::array<std::string_view, kFields>& fields) {
    std::size_t h = 0;
    for (const auto& f : fields) h = h * 1000003u ^ std::hash<std::string_view>{}(f);
    return h;
}

std::size_t fieldsHashOf(const ContactImport& in, std::size_t i) {
    return fieldsHash({in.rows.text(i, 1), in.rows.text(i, 2), in.rows.text(i, 3), in.rows.text(i, 4)});
}

std::size_t fieldsHashOf(const std::vector<std::string_view>& row) {
    return fieldsHash({row[1], row[2], row[3], row[4]});
}

bool empty(const ContactImport& in, std::size_t i) {
    for (int f = 0; f < kFields; ++f)
        if (!in.rows.text(i, kFirstField + f).empty()) return false;
    return uidOf(in, i).empty();
}

class Planner {
public:
    Planner(TADOTable& table, const ContactImport& in) : table_(table), in_(in), verdicts_(in.rows.rowCount()) {}

    ImportPlan plan(std::int64_t nowMs) {
        indexIncoming();
        matchStoredCards();
        matchRows();
        allNew_ = allNew();
        return compose(nowMs);
    }
    bool tookAllRows() const { return allNew_; }

private:
    // UIDs met in the file, and the contacts without one by their fields.
    void indexIncoming() {
        for (std::size_t i = 0; i < in_.rows.rowCount(); ++i) {
            if (empty(in_, i)) {
                verdicts_[i].kind = Verdict::Skipped;
                continue;
            }
            const std::string_view uid = uidOf(in_, i);
            if (uid.empty()) {
                withoutUid_.emplace(fieldsHashOf(in_, i), i);
            } else if (!byUid_.emplace(uid, i).second) {
                verdicts_[i].kind = Verdict::Skipped;  // the file's second card with that UID
            } else if (mayBeDerivedUid(uid)) {
                derivedAsked_ = true;
            }
        }
    }

    // Contacts whose stored card has a UID read.
    void matchStoredCards() {
        table_.ForEachAttachment([&](std::int64_t id, const RowAttachment& card) {
            withCard_.push_back(id);
            const auto found = byUid_.find(card.key);
            if (found == byUid_.end()) return true;
            Verdict& v = verdicts_[found->second];
            // A card stored without a body is the fields' own: they alone tell.
            const std::string_view read = cardOf(in_, found->second);
            v = {Verdict::Update, id,
                 card.body.empty() || card.body == read || exchange::sameCardContent(card.body, read)};
            byId_.emplace(id, found->second);
            if (!v.cardSame) cardsBefore_.emplace(id, card);
            return true;
        });
    }

    // Then the rows: fields compared for the matched ones; rows without a
    // card matched by their derived UID; copies of contacts without a UID.
    void matchRows() {
        const std::string location = table_.DatabaseLocation();
        table_.ForEachRow([&](std::int64_t id, const std::vector<std::string_view>& row) {
            auto match = byId_.find(id);
            if (match == byId_.end() && derivedAsked_ && !std::binary_search(withCard_.begin(), withCard_.end(), id)) {
                const auto found = byUid_.find(derivedCardUid(location, id));
                if (found != byUid_.end() && verdicts_[found->second].kind == Verdict::New) {
                    // Without a stored card only its fields tell whether it changed.
                    verdicts_[found->second] = {Verdict::Update, id, true};
                    match = byId_.emplace(id, found->second).first;
                }
            }
            if (match != byId_.end()) {
                Verdict& v = verdicts_[match->second];
                if (v.cardSame && sameFields(in_, match->second, row)) v.kind = Verdict::Unchanged;
            }
            const auto [from, to] = withoutUid_.equal_range(fieldsHashOf(row));
            for (auto it = from; it != to; ++it)
                if (sameFields(in_, it->second, row)) verdicts_[it->second].kind = Verdict::Skipped;
            return true;
        });
    }

    ImportPlan compose(std::int64_t nowMs) {
        ImportPlan plan;
        const std::string changed = std::to_string(nowMs);
        for (std::size_t i = 0; i < verdicts_.size(); ++i) {
            const Verdict& v = verdicts_[i];
            switch (v.kind) {
            case Verdict::Skipped: ++plan.skipped; break;
            case Verdict::Unchanged: ++plan.unchanged; break;
            case Verdict::New:
                plan.newCards.addText(uidOf(in_, i).empty() ? std::string_view(newCardUid()) : uidOf(in_, i));
                plan.newCards.addText(cardOf(in_, i));
                plan.newCards.addText(changed);
                if (allNew_) break;  // the rows read are the new rows
                plan.newRows.addNull();
                for (int f = 0; f < kFields; ++f) plan.newRows.addText(in_.rows.text(i, kFirstField + f));
                break;
            case Verdict::Update: {
                RowValues values{std::to_string(v.id)};
                for (int f = 0; f < kFields; ++f) values.emplace_back(std::string(in_.rows.text(i, kFirstField + f)));
                const std::string uid = uidOf(in_, i).empty() ? newCardUid() : std::string(uidOf(in_, i));
                const auto cardBefore = cardsBefore_.find(v.id);
                plan.updates.push_back(
                    {v.id,
                     std::move(values),
                     {uid, std::string(cardOf(in_, i)), nowMs},
                     table_.RowValuesById(v.id).value_or(RowValues{}),
                     cardBefore == cardsBefore_.end() ? std::nullopt : std::optional(cardBefore->second)});
                break;
            }
            }
        }
        return plan;
    }

public:
    // Every contact read is new: the plan can take the rows read as they are.
    bool allNew() const {
        return std::all_of(verdicts_.begin(), verdicts_.end(), [](const Verdict& v) { return v.kind == Verdict::New; });
    }

private:
    TADOTable& table_;
    const ContactImport& in_;
    std::vector<Verdict> verdicts_;
    std::unordered_map<std::string_view, std::size_t> byUid_;
    std::unordered_multimap<std::size_t, std::size_t> withoutUid_;  // fields' hash -> contact read
    bool derivedAsked_ = false;
    bool allNew_ = false;
    std::vector<std::int64_t> withCard_;  // ascending, as the cards come
    std::unordered_map<std::int64_t, std::size_t> byId_;
    std::unordered_map<std::int64_t, RowAttachment> cardsBefore_;
};

}  // namespace

bool appendContactsToImport(const std::string& path, ContactImport& into, const std::function<bool()>& keepReading) {
    struct Stopped {};
    try {
        const ReadSummary read = readContactFile(path, [&](ContactRecord&& c) {
            into.rows.addNull();
            into.rows.addText(c.firstname);
            into.rows.addText(c.lastname);
            into.rows.addText(c.address);
            into.rows.addText(c.phone);
            into.cards.addText(c.uid);
            into.cards.addText(c.card);
            if (into.rows.rowCount() % kAskEvery == 0 && !keepReading()) throw Stopped{};
        });
        into.summary.contacts += read.contacts;
        into.summary.skipped += read.skipped;
        if (!read.encoding.empty()) into.summary.encoding = read.encoding;
        return true;
    } catch (const Stopped&) {
        return false;
    }
}

ImportPlan planImport(TADOTable& table, ContactImport& import, std::int64_t nowMs) {
    Planner planner(table, import);
    ImportPlan plan = planner.plan(nowMs);
    if (planner.tookAllRows()) plan.newRows = std::move(import.rows);
    plan.skipped += import.summary.skipped;
    return plan;
}

std::string importCounts(std::size_t added, std::size_t updated, std::size_t unchanged, std::size_t skipped) {
    return std::to_string(added) + " new, " + std::to_string(updated) + " updated, " + std::to_string(unchanged) +
           " unchanged, " + std::to_string(skipped) + " skipped";
}

std::optional<ImportOutcome> storeImport(TADOTable& table, const ImportPlan& plan,
                                         const StorageGateway::InsertProgress& progress) {
    ImportOutcome outcome;
    outcome.unchanged = plan.unchanged;
    outcome.skipped = plan.skipped;
    const bool cards = table.HasAttachments();
    if (!plan.newRows.empty()) {
        const int before = table.RecordCount();
        const bool stored = cards ? table.InsertRecordsWith(plan.newRows, plan.newCards, progress)
                                  : table.InsertRecords(plan.newRows, progress);
        if (!stored) return std::nullopt;
        for (int row = before; row < table.RecordCount(); ++row) outcome.added.push_back(table.RowId(row));
    }
    for (const ImportPlan::Update& update : plan.updates) {
        table.UpdateById(update.id, update.before, update.values);
        if (cards) table.StoreAttachments({{update.id, update.card}});
        outcome.updated.push_back({update.id, update.before, update.values, update.cardBefore});
    }
    return outcome;
}
