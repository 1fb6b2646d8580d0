#include "UndoStep.h"

#include <QByteArray>
#include <QObject>
#include <unordered_map>
#include <unordered_set>

#include "ShownText.h"
#include "TADOTable.h"
#include "WaitService.h"

namespace {

// A status bar line holds a name, not a field of megabytes.
constexpr qsizetype kNamedCharacters = 60;

QString cell(TADOTable& table, const RowValues& values, const char* field) {
    const auto& value = values.at(static_cast<std::size_t>(table.FieldByName(field).Index()));
    QString text = shownText(std::string_view(value ? *value : std::string()));
    if (text.size() > kNamedCharacters) text = text.left(kNamedCharacters - 1).trimmed() + QChar(0x2026);
    return text;
}

// How the status bar names a contact: by its name, else by where it lives or its number.
QString nameOf(TADOTable& table, const RowValues& values) {
    const QString name = (cell(table, values, "firstname") + ' ' + cell(table, values, "lastname")).trimmed();
    if (!name.isEmpty()) return name;
    if (const QString address = cell(table, values, "address").trimmed(); !address.isEmpty())
        return QObject::tr("the contact at %1").arg(address);
    if (const QString phone = cell(table, values, "phone").trimmed(); !phone.isEmpty())
        return QObject::tr("the contact with the phone number %1").arg(phone);
    return QObject::tr("a contact without any text");
}

int keyIndex(TADOTable& table) { return table.FieldByName("ID").Index(); }

// Beyond this many, the cards are read in one walk instead of one by one
// (each may be a round trip to a server).
constexpr std::size_t kCardsReadOneByOne = 64;

// The cards of these rows as now stored; a row without one has none here.
std::unordered_map<std::int64_t, RowAttachment> cardsOf(TADOTable& table, const std::vector<std::int64_t>& ids) {
    std::unordered_map<std::int64_t, RowAttachment> cards;
    if (ids.empty() || !table.HasAttachments()) return cards;
    if (ids.size() <= kCardsReadOneByOne) {
        for (const std::int64_t id : ids)
            if (auto card = table.Attachment(id)) cards.emplace(id, std::move(*card));
        return cards;
    }
    const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
    table.ForEachAttachment([&](std::int64_t id, const RowAttachment& card) {
        if (wanted.count(id)) cards.emplace(id, card);
        return true;
    });
    return cards;
}

std::size_t printOf(const RowValues& row) {
    std::size_t h = row.size();
    for (const auto& cell : row) h = h * 1000003u ^ (cell ? std::hash<std::string>{}(*cell) : 0x9e3779b9u);
    return h;
}

}  // namespace

std::optional<RowAttachment> cardOf(TADOTable& table, std::int64_t id) {
    return table.HasAttachments() ? table.Attachment(id) : std::nullopt;
}

ContactSide contactNow(TADOTable& table, std::int64_t id) {
    ContactSide side{table.RowValuesById(id), std::nullopt};
    if (side.values) side.card = cardOf(table, id);
    return side;
}

UndoStep::UndoStep(std::vector<TouchedContact> contacts, QString done, QString undone)
    : contacts_(std::move(contacts)), done_(std::move(done)), undone_(std::move(undone)) {}

UndoStep UndoStep::inserted(TADOTable& table, std::int64_t id) {
    TouchedContact contact{id, {}, {table.RowValuesById(id), std::nullopt}};
    const QString who = nameOf(table, contact.after.values.value());
    return UndoStep({std::move(contact)}, QObject::tr("Added %1. Ctrl+Z takes the contact away again.").arg(who),
                    QObject::tr("Took away %1 again. Ctrl+Shift+Z adds the contact back.").arg(who));
}

UndoStep UndoStep::edited(TADOTable& table, std::int64_t id, ContactSide before) {
    TouchedContact contact{id, std::move(before), {table.RowValuesById(id), std::nullopt}};
    const QString was = nameOf(table, contact.before.values.value());
    const QString now = nameOf(table, contact.after.values.value());
    return UndoStep(
        {std::move(contact)}, QObject::tr("Changed %1. Ctrl+Z puts back what the contact held.").arg(now),
        QObject::tr("Put back what %1 held before the change. Ctrl+Shift+Z makes the change again.").arg(was));
}

UndoStep UndoStep::deleted(TADOTable& table, std::int64_t id, ContactSide before) {
    const QString who = nameOf(table, before.values.value());
    return UndoStep({TouchedContact{id, std::move(before), {}}},
                    QObject::tr("Deleted %1. Ctrl+Z brings the contact back.").arg(who),
                    QObject::tr("Brought back %1. Ctrl+Shift+Z deletes the contact again.").arg(who));
}

std::optional<UndoStep> UndoStep::imported(TADOTable& table, const ImportOutcome& outcome, const QString& source) {
    if (outcome.added.empty() && outcome.updated.empty()) return std::nullopt;
    std::vector<TouchedContact> contacts;
    contacts.reserve(outcome.updated.size());
    std::vector<std::size_t> prints;
    prints.reserve(outcome.added.size());
    for (const std::int64_t id : outcome.added)
        prints.push_back(printOf(table.RowValuesById(id).value_or(RowValues{})));
    // The import names its four fields after the ID; the row may hold more, which it left alone.
    const char* const named[] = {"ID", "firstname", "lastname", "address", "phone"};
    for (const ImportOutcome::Updated& u : outcome.updated) {
        TouchedContact contact{u.id, {std::nullopt, u.cardBefore}, {table.RowValuesById(u.id), std::nullopt}};
        if (!contact.after.values) continue;  // gone already: nothing to put back
        RowValues before = *contact.after.values;
        for (std::size_t i = 1; i < std::size(named) && i < u.before.size(); ++i)
            before.at(static_cast<std::size_t>(table.FieldByName(named[i]).Index())) = u.before[i];
        contact.before.values = std::move(before);
        contacts.push_back(std::move(contact));
    }
    const auto added = static_cast<qulonglong>(outcome.added.size());
    const auto updated = static_cast<qulonglong>(outcome.updated.size());
    UndoStep step(std::move(contacts),
                  QObject::tr("Imported %1: %2 new, %3 updated, %4 unchanged, %5 skipped. Ctrl+Z takes the whole "
                              "import back.")
                      .arg(source)
                      .arg(added)
                      .arg(updated)
                      .arg(static_cast<qulonglong>(outcome.unchanged))
                      .arg(static_cast<qulonglong>(outcome.skipped)),
                  QObject::tr("Took back the import of %1: %2 new contacts taken away, %3 put back as they were. "
                              "Ctrl+Shift+Z imports them again.")
                      .arg(source)
                      .arg(added)
                      .arg(updated));
    step.addedIds_ = outcome.added;
    step.addedPrints_ = std::move(prints);
    return step;
}

void UndoStep::takeInAdded(TADOTable& table) {
    std::vector<TouchedContact> added;
    added.reserve(addedIds_.size());
    for (std::size_t i = 0; i < addedIds_.size(); ++i) {
        auto now = table.RowValuesById(addedIds_[i]);
        // Changed or gone since: the step is refused before anything is written.
        if (!now || printOf(*now) != addedPrints_[i]) table.FailChangedElsewhere(!now);
        added.push_back({addedIds_[i], {}, {std::move(now), std::nullopt}});
    }
    contacts_.insert(contacts_.begin(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    addedIds_.clear();
    addedPrints_.clear();
}

bool UndoStep::turn(TADOTable& table, bool back) {
    if (!addedIds_.empty()) takeInAdded(table);
    const auto from = [back](TouchedContact& c) -> ContactSide& { return back ? c.after : c.before; };
    const auto to = [back](TouchedContact& c) -> ContactSide& { return back ? c.before : c.after; };
    // Every contact is looked at before anything is written, so that one
    // changed meanwhile refuses the whole step, not the rest of it.
    for (TouchedContact& c : contacts_) {
        if (!from(c).values) continue;
        const auto now = table.RowValuesById(c.id);
        if (now != from(c).values) table.FailChangedElsewhere(!now);
    }
    std::vector<std::int64_t> present;
    for (TouchedContact& c : contacts_)
        if (from(c).values) present.push_back(c.id);
    // The card a contact has as it goes (or changes) is the one it comes back with.
    const auto cardsNow = cardsOf(table, present);
    std::vector<std::pair<std::int64_t, RowValues>> leaving;
    std::vector<TouchedContact*> staying, arriving;
    for (TouchedContact& c : contacts_) {
        if (from(c).values) {
            const auto card = cardsNow.find(c.id);
            from(c).card = card == cardsNow.end() ? std::nullopt : std::optional<RowAttachment>(card->second);
        }
        if (from(c).values && !to(c).values) leaving.emplace_back(c.id, *from(c).values);
        if (from(c).values && to(c).values) staying.push_back(&c);
        if (!from(c).values && to(c).values) arriving.push_back(&c);
    }
    if (!leaving.empty()) {
        Waiting waiting(*installedWaitService(), QObject::tr("Removing contacts...").toStdString());
        const int total = static_cast<int>(leaving.size());
        if (!table.DeleteByIds(leaving, [&](std::size_t done) { return waiting.goOn(static_cast<int>(done), total); }))
            return false;
    }
    std::vector<std::pair<std::int64_t, RowAttachment>> cardsBack;
    for (TouchedContact* c : staying) {
        table.UpdateById(c->id, *from(*c).values, *to(*c).values);
        if (to(*c).card && table.HasAttachments()) cardsBack.emplace_back(c->id, *to(*c).card);
    }
    if (!cardsBack.empty()) table.StoreAttachments(cardsBack);
    return arriving.empty() || bringIn(table, arriving, back);
}

bool UndoStep::bringIn(TADOTable& table, const std::vector<TouchedContact*>& arriving, bool back) {
    const auto to = [back](TouchedContact& c) -> ContactSide& { return back ? c.before : c.after; };
    const int keyField = keyIndex(table);
    std::vector<RowValues> rows;
    std::vector<RowAttachment> cards;
    for (TouchedContact* c : arriving) {
        RowValues values = *to(*c).values;
        // Another row took the ID meanwhile: the database gives a new one.
        if (table.RowValuesById(c->id)) values.at(static_cast<std::size_t>(keyField)) = std::nullopt;
        rows.push_back(std::move(values));
        cards.push_back(table.HasAttachments() ? to(*c).card.value_or(RowAttachment{}) : RowAttachment{});
    }
    // The rows come at the end of the view, in order.
    const int first = table.RecordCount();
    Waiting waiting(*installedWaitService(), QObject::tr("Storing contacts...").toStdString());
    const int total = static_cast<int>(rows.size());
    if (!table.InsertRecordsWith(RowBatch::of(rows), cards,
                                 [&](std::size_t done) { return waiting.goOn(static_cast<int>(done), total); }))
        return false;
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        RowValues& row = rows[i];
        auto& key = row.at(static_cast<std::size_t>(keyField));
        // An ID given is the one stored. Only a new one is read by the row's
        // place, which others' changes taken in meanwhile may shift.
        bool given = false;
        const qlonglong id = key ? QByteArray::fromStdString(*key).toLongLong(&given) : 0;
        arriving[i]->id = given ? id : table.RowId(first + static_cast<int>(i));
        key = std::to_string(arriving[i]->id);
        const auto stored = table.RowValuesById(arriving[i]->id);
        to(*arriving[i]).values = stored ? *stored : std::move(row);
    }
    return true;
}
