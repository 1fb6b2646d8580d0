#pragma once
// A report template as loaded from its JSON data file (format described in
// README.md beside this header). Object positions are report pixels of
// 1/96 inch, measured from the band's top-left corner, or from the printable
// area's top-left corner for objects lying directly on the page.
#include <QString>
#include <Qt>
#include <vector>

constexpr double kReportPxPerMm = 96.0 / 25.4;

struct FontSpec {
    QString family = "Arial";
    double sizePt = 10;
    bool bold = false;
    bool operator==(const FontSpec&) const = default;
};

struct TextObject {
    QString name;
    QString text;                                     // may hold [..] expressions
    double left = 0, top = 0, width = 0, height = 0;  // report pixels
    FontSpec font;
    Qt::Alignment hAlign = Qt::AlignLeft;
    bool wordWrap = true;
};

enum class BandKind { ReportTitle, PageHeader, MasterData, PageFooter };

struct Band {
    QString name;
    BandKind kind = BandKind::MasterData;
    double height = 0;  // report pixels
    QString dataset;    // master data only
    std::vector<TextObject> objects;
};

struct PageSetup {
    int paperSize = 1;                         // 1 = Letter, 9 = A4, 5 = Legal
    double widthMm = 215.9, heightMm = 279.4;  // portrait dimensions
    bool landscape = false;
    double leftMm = 10, topMm = 10, rightMm = 10, bottomMm = 10;

    double paperWidthMm() const { return landscape ? heightMm : widthMm; }
    double paperHeightMm() const { return landscape ? widthMm : heightMm; }
    double printableWidthMm() const { return paperWidthMm() - leftMm - rightMm; }
    double printableHeightMm() const { return paperHeightMm() - topMm - bottomMm; }
};

struct ReportTemplate {
    static constexpr int kFormatVersion = 1;

    QString name;
    QString title;  // what the user calls it, e.g. "All records"; may be empty
    PageSetup page;
    std::vector<TextObject> pageObjects;  // printed on every page
    std::vector<Band> bands;

    const Band* band(BandKind kind) const;

    // Throws EDatabaseError naming the file and what is wrong with it.
    static ReportTemplate load(const QString& path);
    static ReportTemplate parse(const QByteArray& json, const QString& source);
};

// Paper codes the page setup offers: code, caption, portrait size in mm.
struct PaperSize {
    int code;
    const char* caption;
    double widthMm, heightMm;
};
const std::vector<PaperSize>& paperSizes();
