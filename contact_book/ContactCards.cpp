#include "ContactCards.h"

#include <QDateTime>
#include <QUuid>

#include "TADOTable.h"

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
    (void)table;
    (void)id;
}
