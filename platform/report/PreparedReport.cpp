#include "PreparedReport.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>

#include "DataError.h"
#include "FileWriter.h"

namespace {

constexpr char kMagic[8] = {'R', 'P', 'T', 'P', 'A', 'G', 'E', 'S'};
constexpr int kHashSize = 20;  // SHA-1 of the payload
// Sanity caps so a damaged count cannot make us allocate wildly.
constexpr quint32 kMaxCount = 50'000'000;

[[noreturn]] void damaged(const QString& source, const QString& what) {
    throw EDatabaseError(QStringLiteral("Prepared report \"%1\" cannot be opened: %2").arg(source, what).toStdString());
}

// The stream version is pinned so that a later Qt lays out strings, rectangles and numbers the
// same way; deserialize() sets the same one.
QByteArray payloadOf(const PreparedReport& r) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(r.styles.size());
    for (const TextStyle& s : r.styles)
        out << s.font.family << s.font.sizePt << s.font.bold << quint32(s.hAlign) << s.wordWrap;
    out << quint32(r.pages.size());
    for (const PreparedPage& p : r.pages) {
        out << p.widthMm << p.heightMm << quint32(p.items.size());
        for (const DrawItem& i : p.items) out << i.text << i.box << qint32(i.style) << qint32(i.dataRow);
    }
    return bytes;
}

}  // namespace

// Equal styles share an index: the first style gets 0, an equal one 0 again, a different one 1.
// New styles go at the end, so indexes handed out earlier stay valid.
int PreparedReport::styleIndex(const TextStyle& style) {
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i] == style) return int(i);
    styles.push_back(style);
    return int(styles.size() - 1);
}

QByteArray PreparedReport::serialize() const {
    const QByteArray payload = payloadOf(*this);
    QByteArray bytes(kMagic, sizeof kMagic);
    // Append mode puts the version behind the mark, at offset 8. The stream is not used after
    // that, so hash and payload can be added to the array directly.
    QDataStream out(&bytes, QIODevice::Append);
    out << kFileVersion;
    bytes += QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    bytes += payload;
    return bytes;
}

PreparedReport PreparedReport::deserialize(const QByteArray& bytes, const QString& source) {
    // 8 + 4 + 20 = 32 bytes; shorter input is refused before the fixed offsets below are used.
    const int headerSize = int(sizeof kMagic) + 4 + kHashSize;
    if (bytes.size() < headerSize || !bytes.startsWith(QByteArray(kMagic, sizeof kMagic)))
        damaged(source, "it is not a prepared report file");
    QDataStream head(bytes.mid(sizeof kMagic, 4));
    quint32 version = 0;
    head >> version;
    if (version != kFileVersion)
        damaged(source, QStringLiteral("unsupported version %1 (expected %2)").arg(version).arg(kFileVersion));
    const QByteArray payload = bytes.mid(headerSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != bytes.mid(sizeof kMagic + 4, kHashSize))
        damaged(source, "the file is damaged (checksum mismatch)");

    PreparedReport r;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    auto count = [&] {
        quint32 n = 0;
        in >> n;
        if (in.status() != QDataStream::Ok || n > kMaxCount) damaged(source, "the file is damaged (bad count)");
        return n;
    };
    const quint32 styleCount = count();
    for (quint32 i = 0; i < styleCount; ++i) {
        TextStyle s;
        quint32 align = 0;
        in >> s.font.family >> s.font.sizePt >> s.font.bold >> align >> s.wordWrap;
        s.hAlign = Qt::Alignment(int(align));
        r.styles.push_back(s);
    }
    const quint32 pageCount = count();
    for (quint32 p = 0; p < pageCount; ++p) {
        PreparedPage page;
        in >> page.widthMm >> page.heightMm;
        const quint32 itemCount = count();
        page.items.reserve(itemCount);
        for (quint32 i = 0; i < itemCount; ++i) {
            DrawItem item;
            qint32 style = 0, row = 0;
            in >> item.text >> item.box >> style >> row;
            // The sign is tested before the cast to unsigned. With 3 styles, 0 to 2 pass and 3 is
            // refused.
            if (style < 0 || quint32(style) >= styleCount) damaged(source, "the file is damaged (bad style)");
            item.style = style;
            item.dataRow = row;
            page.items.push_back(std::move(item));
        }
        r.pages.push_back(std::move(page));
    }
    // A failed read leaves its status set, so this also catches reads in the loops above that were
    // not checked one by one. Bytes left over are refused too.
    if (in.status() != QDataStream::Ok || !in.atEnd()) damaged(source, "the file is damaged (bad length)");
    return r;
}

void PreparedReport::save(const QString& path) const {
    FileWriter file(QFile::encodeName(path).toStdString());
    const QByteArray bytes = serialize();
    if (!file.write({bytes.constData(), std::size_t(bytes.size())}) || !file.commit())
        throw EDatabaseError(QStringLiteral("Cannot save prepared report \"%1\": %2")
                                 .arg(path, QString::fromStdString(file.error()))
                                 .toStdString());
}

PreparedReport PreparedReport::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("Cannot open prepared report \"%1\": %2").arg(path, file.errorString()).toStdString());
    return deserialize(file.readAll(), path);
}
