#include "ReportTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "DataError.h"

namespace {

// The root's "format" must equal this text exactly. A missing or non-text value reads as an empty
// string and is refused as well.
constexpr const char* kFormatTag = "report-template";

struct Reader {
    QString source;

    // Being noreturn, it lets alignment and kind end in a call to it without a return value.
    [[noreturn]] void fail(const QString& what) const {
        throw EDatabaseError(QStringLiteral("Report template \"%1\" is damaged: %2").arg(source, what).toStdString());
    }

    // A missing key reads as undefined, which is no object, so the key is required.
    QJsonObject object(const QJsonObject& o, const char* key) const {
        const QJsonValue v = o.value(key);
        if (!v.isObject()) fail(QStringLiteral("\"%1\" must be an object").arg(key));
        return v.toObject();
    }
    QJsonArray array(const QJsonObject& o, const char* key) const {
        const QJsonValue v = o.value(key);
        // A missing list counts as empty, but an explicit null is refused like any other wrong
        // type.
        if (v.isUndefined()) return {};
        if (!v.isArray()) fail(QStringLiteral("\"%1\" must be a list").arg(key));
        return v.toArray();
    }
    // The key is required and zero is allowed. Only object positions pass allowNegative, so an
    // object may start left of or above its origin while sizes and margins may not be negative.
    double number(const QJsonObject& o, const char* key, bool allowNegative = false) const {
        const QJsonValue v = o.value(key);
        if (!v.isDouble()) fail(QStringLiteral("\"%1\" must be a number").arg(key));
        const double d = v.toDouble();
        if (!allowNegative && d < 0) fail(QStringLiteral("\"%1\" must not be negative").arg(key));
        return d;
    }
    QString string(const QJsonObject& o, const char* key, bool required = true) const {
        const QJsonValue v = o.value(key);
        // Optional means the key may be left out; a null or a number under it still fails.
        if (v.isUndefined() && !required) return {};
        if (!v.isString()) fail(QStringLiteral("\"%1\" must be a text").arg(key));
        return v.toString();
    }

    // Inherits field by field: with a default of 10 pt, an object that gives only "bold": true
    // keeps the family and the 10 pt. Without a "font" key the fallback is taken whole.
    FontSpec font(const QJsonObject& o, const FontSpec& fallback) const {
        if (!o.contains("font")) return fallback;
        const QJsonObject f = object(o, "font");
        FontSpec result = fallback;
        if (f.contains("name")) result.family = string(f, "name");
        if (f.contains("size")) result.sizePt = number(f, "size");
        if (f.contains("bold")) result.bold = f.value("bold").toBool();
        // number has already refused negative sizes, but zero gets through it.
        if (result.sizePt <= 0) fail("font size must be positive");
        return result;
    }

    Qt::Alignment alignment(const QJsonObject& o) const {
        const QString a = string(o, "align", false);
        if (a.isEmpty() || a == "left") return Qt::AlignLeft;
        if (a == "center") return Qt::AlignHCenter;
        if (a == "right") return Qt::AlignRight;
        fail(QStringLiteral("unknown alignment \"%1\"").arg(a));
    }

    TextObject text(const QJsonValue& v, const FontSpec& defaultFont) const {
        if (!v.isObject()) fail("every object must be a JSON object");
        const QJsonObject o = v.toObject();
        TextObject t;
        t.name = string(o, "name", false);
        t.text = string(o, "text");
        t.left = number(o, "left", true);
        t.top = number(o, "top", true);
        t.width = number(o, "width");
        t.height = number(o, "height");
        t.font = font(o, defaultFont);
        t.hAlign = alignment(o);
        // Text wraps unless the template says false; a value that is not a boolean also counts as
        // true.
        t.wordWrap = o.value("wordWrap").toBool(true);
        return t;
    }

    // The names are compared with case, so "PageHeader" is refused.
    BandKind kind(const QString& k) const {
        static const std::pair<const char*, BandKind> kinds[] = {
            {"reportTitle", BandKind::ReportTitle},
            {"pageHeader", BandKind::PageHeader},
            {"masterData", BandKind::MasterData},
            {"pageFooter", BandKind::PageFooter},
        };
        for (const auto& [name, value] : kinds)
            if (k == QLatin1String(name)) return value;
        fail(QStringLiteral("unknown band type \"%1\"").arg(k));
    }

    PageSetup page(const QJsonObject& p) const {
        PageSetup s;
        s.paperSize = int(number(p, "paperSize"));
        s.widthMm = number(p, "width");
        s.heightMm = number(p, "height");
        const QString orientation = string(p, "orientation");
        if (orientation != "portrait" && orientation != "landscape")
            fail(QStringLiteral("unknown orientation \"%1\"").arg(orientation));
        s.landscape = orientation == "landscape";
        const QJsonObject m = object(p, "margins");
        s.leftMm = number(m, "left");
        s.topMm = number(m, "top");
        s.rightMm = number(m, "right");
        s.bottomMm = number(m, "bottom");
        // Each margin can be valid alone and still use up the sheet together with the others.
        if (s.printableWidthMm() <= 0 || s.printableHeightMm() <= 0) fail("the margins leave no printable area");
        return s;
    }
};

}  // namespace

// Returns null when the template has no such band. The pointer leads into bands and is no longer
// valid once that vector grows or the template is destroyed.
const Band* ReportTemplate::band(BandKind kind) const {
    for (const Band& b : bands)
        if (b.kind == kind) return &b;
    return nullptr;
}

ReportTemplate ReportTemplate::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("Cannot open report template \"%1\": %2").arg(path, file.errorString()).toStdString());
    // The path becomes the source name that later parse errors show.
    return parse(file.readAll(), path);
}

ReportTemplate ReportTemplate::parse(const QByteArray& json, const QString& source) {
    const Reader r{source};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        r.fail(QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject()) r.fail("the top level must be an object");
    const QJsonObject root = doc.object();
    if (root.value("format").toString() != QLatin1String(kFormatTag)) r.fail("not a report template");
    const QJsonValue version = root.value("version");
    if (!version.isDouble() || version.toInt() != kFormatVersion)
        r.fail(QStringLiteral("unsupported version (expected %1)").arg(kFormatVersion));

    ReportTemplate t;
    t.name = r.string(root, "name");
    t.title = r.string(root, "title", false);
    t.page = r.page(r.object(root, "page"));
    const FontSpec defaultFont = r.font(root, FontSpec{});
    for (const QJsonValue& v : r.array(root, "objects")) t.pageObjects.push_back(r.text(v, defaultFont));
    for (const QJsonValue& v : r.array(root, "bands")) {
        if (!v.isObject()) r.fail("every band must be a JSON object");
        const QJsonObject o = v.toObject();
        Band b;
        b.name = r.string(o, "name");
        b.kind = r.kind(r.string(o, "type"));
        b.height = r.number(o, "height");
        b.dataset = r.string(o, "dataset", false);
        if (t.band(b.kind)) r.fail(QStringLiteral("band \"%1\" repeats a band type").arg(b.name));
        for (const QJsonValue& ov : r.array(o, "objects")) b.objects.push_back(r.text(ov, defaultFont));
        t.bands.push_back(std::move(b));
    }
    return t;
}

// Sizes are in millimetres for the upright sheet. The code is not the position: A4 has code 9 but
// index 2. The page setup dialog uses the position, so its entries must keep this order.
const std::vector<PaperSize>& paperSizes() {
    static const std::vector<PaperSize> sizes = {
        {1, "Letter", 215.9, 279.4},
        {5, "Legal", 215.9, 355.6},
        {9, "A4", 210.0, 297.0},
        {11, "A5", 148.0, 210.0},
    };
    return sizes;
}
