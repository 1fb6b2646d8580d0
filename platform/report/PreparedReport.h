#pragma once
// A prepared report: pages of positioned draw items, ready to render, save
// or export. Everything is in millimetres from the paper's top-left corner.
#include <QRectF>
#include <QString>
#include <vector>

#include "ReportTemplate.h"

struct DrawItem {
    QString text;
    QRectF box;            // millimetres on the paper
    int style = 0;         // index into PreparedReport::styles
    int dataRow = -1;      // ordinal of the data band that printed it, -1 outside data bands
    bool operator==(const DrawItem&) const = default;
};

struct TextStyle {
    FontSpec font;
    Qt::Alignment hAlign = Qt::AlignLeft;
    bool wordWrap = true;
    bool operator==(const TextStyle&) const = default;
};

struct PreparedPage {
    double widthMm = 0, heightMm = 0;
    std::vector<DrawItem> items;
    bool operator==(const PreparedPage&) const = default;
};

class PreparedReport {
public:
    static constexpr quint32 kFileVersion = 1;

    std::vector<PreparedPage> pages;
    std::vector<TextStyle> styles;

    void clear() { pages.clear(); styles.clear(); }
    int styleIndex(const TextStyle& style);
    bool operator==(const PreparedReport&) const = default;

    // Own binary page file (layout in README.md). load() throws EDatabaseError
    // naming the file when it is not a page file, of another version, or damaged.
    void save(const QString& path) const;
    static PreparedReport load(const QString& path);
    QByteArray serialize() const;
    static PreparedReport deserialize(const QByteArray& bytes, const QString& source);
};
