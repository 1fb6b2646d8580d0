#include "ContactCards.h"

#include <QDateTime>
#include <QUuid>

#include "DataError.h"
#include "TADOTable.h"
#include "VCardWriter.h"

namespace {

// The namespace of derived UIDs (itself a name-based UUID, so it is ours alone).
const QUuid& derivedNamespace() {
    static const QUuid ns = QUuid::createUuidV5(QUuid(), QStringLiteral("contact rows without a card"));
    return ns;
}

std::string urn(const QUuid& uuid) { return "urn:uuid:" + uuid.toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

std::string newCardUid() { return urn(QUuid::createUuid()); }

std::string derivedCardUid(std::string_view location, std::int64_t id) {
    QByteArray name(location.data(), static_cast<qsizetype>(location.size()));
    name += '\n';
    name += QByteArray::number(id);
    return urn(QUuid::createUuidV5(derivedNamespace(), name));
}

bool mayBeDerivedUid(std::string_view uid) {
    // urn:uuid:xxxxxxxx-xxxx-5xxx-...
    constexpr std::string_view kPrefix = "urn:uuid:";
    return uid.size() == kPrefix.size() + 36 && uid.starts_with(kPrefix) && uid[kPrefix.size() + 14] == '5';
}

std::int64_t cardClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

void cardFollowsRow(TADOTable& table, std::int64_t id) {
    if (!table.HasAttachments()) return;
    const auto row = table.RowValuesById(id);
    if (!row) return;
    const auto text = [&](const char* name) {
        const auto& value = row->at(static_cast<std::size_t>(table.FieldByName(name).Index()));
        return value ? std::string_view(*value) : std::string_view();
    };
    const ContactView fields{text("firstname"), text("lastname"), text("address"), text("phone")};
    std::optional<RowAttachment> card = table.Attachment(id);
    // Without a stored card, or with one made of the fields alone, the card
    // is the fields': only when it changed is new.
    if (!card) return;
    card->changedMs = cardClockMs();
    if (!card->body.empty()) {
        try {
            card->body = followedCard(card->body, fields, {card->key, card->changedMs});
        } catch (const EDatabaseError&) {
            // A stored card that cannot be read gives way to one made from the fields.
            card->body = followedCard({}, fields, {card->key, card->changedMs});
        }
    }
    table.StoreAttachments({{id, std::move(*card)}});
}
