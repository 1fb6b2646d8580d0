#pragma once
// A prepared report: pages of positioned draw items, ready to render, save
// or export. Everything is in millimetres from the paper's top-left corner.
#include <QRectF>
#include <QString>
#include <vector>

#include "PageStore.h"
#include "ReportTemplate.h"

struct TextStyle {
    FontSpec font;
    Qt::Alignment hAlign = Qt::AlignLeft;
    bool wordWrap = true;
    bool operator==(const TextStyle&) const = default;
};

class PreparedReport {
public:
    static constexpr quint32 kFileVersion = 1;

    PageStore pages;  // compact; pages are decoded when read
    std::vector<TextStyle> styles;

    void clear() {
        pages.clear();
        styles.clear();
    }
    int styleIndex(const TextStyle& style);
    bool operator==(const PreparedReport&) const = default;

    // Own binary page file (layout in README.md). load() throws EDatabaseError
    // naming the file when it is not a page file, of another version, or damaged.
    void save(const QString& path) const;
    static PreparedReport load(const QString& path);
    QByteArray serialize() const;
    static PreparedReport deserialize(const QByteArray& bytes, const QString& source);
};
