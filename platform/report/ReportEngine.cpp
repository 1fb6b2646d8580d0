/*
 * Lays out a template as pages: texts are compiled once into segments, then resolved for each
 * print. Preparer compiles the bands in its constructor; run() starts a page, walks the table's
 * rows, and ends the page. A data band that would reach into the footer's space first ends the
 * current page and starts another. Items gather in one PageWriter, which joins the output when its
 * page ends, and page numbers rely on that order.
 */
#include "ReportEngine.h"

#include <cmath>

#include "DataError.h"
#include "TADOTable.h"
#include "TField.h"

namespace {

// One piece of a text object's text, resolved per print.
struct Segment {
    enum Kind { Literal, PageNumber, Field, Callback } kind = Literal;
    QString text;    // literal text or callback name
    int field = -1;  // table field index
};

// Points into the template, which therefore has to outlive the run.
struct CompiledText {
    const TextObject* object = nullptr;
    int style = 0;
    std::vector<Segment> segments;
    // The field a text made of one field alone prints, or -1.
    int onlyField() const {
        // A text such as [Orders."Name"] qualifies; one more character outside the brackets, even
        // a space, adds a literal segment and gives -1.
        return segments.size() == 1 && segments.front().kind == Segment::Field ? segments.front().field : -1;
    }
};

struct CompiledBand {
    const Band* band = nullptr;
    std::vector<CompiledText> texts;
    // Template sizes are in pixels, pages in millimetres. A band the template lacks has height 0,
    // so callers can add it without a test.
    double heightMm() const { return band ? band->height / kReportPxPerMm : 0; }
};

class Preparer {
public:
    Preparer(const PrepareInput& in, PreparedReport& out) : in_(in), out_(out), page_(in.tmpl->page) {
        pageObjects_ = compileObjects(in.tmpl->pageObjects);
        title_ = compileBand(BandKind::ReportTitle);
        header_ = compileBand(BandKind::PageHeader);
        data_ = compileBand(BandKind::MasterData);
        footer_ = compileBand(BandKind::PageFooter);
        // Needs footer_ compiled first. Without a footer this is the full printable height.
        footerTop_ = page_.printableHeightMm() - footer_.heightMm();
    }

    // A cancelled walk returns before endPage(), so the page being built is dropped, while pages
    // already ended stay in the output.
    bool run() {
        startPage(true);
        if (data_.band && !walkRows()) return false;
        endPage();
        return true;
    }

private:
    bool walkRows() {
        TADOTable* table = in_.table;
        if (!table->Active()) table->Open();
        // A report prints every row, not the empty cells of rows still arriving.
        if (!table->WaitForAllRows()) return false;
        const int total = table->RecordCount();
        if (total == 0) return true;  // the cursor stays where it is
        int done = 0;
        // Bound grids hear of the walk once, at its end, not of every row.
        const ControlsDisabled quiet(*table);
        for (table->First(); !table->Eof(); table->Next()) {
            placeBandPaginated(data_, table->CurrentIndex());
            // Progress is reported at rows 256, 512 and so on: a walk of 600 rows makes two calls,
            // and one of 200 rows none.
            if ((++done & 255) == 0 && in_.progress && !in_.progress(done, total)) return false;
        }
        return true;
    }

    std::vector<CompiledText> compileObjects(const std::vector<TextObject>& objects) {
        std::vector<CompiledText> result;
        for (const TextObject& o : objects)
            result.push_back({&o, out_.styleIndex({o.font, o.hAlign, o.wordWrap}), compile(o.text)});
        return result;
    }

    CompiledBand compileBand(BandKind kind) {
        CompiledBand b;
        b.band = in_.tmpl->band(kind);
        if (b.band) b.texts = compileObjects(b.band->objects);
        return b;
    }

    // "No. [Page#] of" becomes the literal "No. ", a page number and the literal " of". A "[" with
    // no "]" after it is kept as literal text along with the rest.
    std::vector<Segment> compile(const QString& text) {
        std::vector<Segment> segments;
        qsizetype pos = 0;
        while (pos < text.size()) {
            const qsizetype open = text.indexOf('[', pos);
            const qsizetype close = open < 0 ? -1 : text.indexOf(']', open);
            if (close < 0) {
                segments.push_back({Segment::Literal, text.mid(pos)});
                break;
            }
            if (open > pos) segments.push_back({Segment::Literal, text.mid(pos, open - pos)});
            segments.push_back(expression(text.mid(open + 1, close - open - 1).trimmed()));
            pos = close + 1;
        }
        return segments;
    }

    Segment expression(const QString& expr) {
        if (expr.compare("Page#", Qt::CaseInsensitive) == 0) return {Segment::PageNumber, QString()};
        const qsizetype dot = expr.indexOf('.');
        // A closing quote at the end means the dot is not the last character, so at(dot + 1) stays
        // in range. For Orders."Name" the dot is at 6 and the size is 13, so the field is the 13 -
        // 6 - 3 = 4 characters from position 8.
        if (dot > 0 && expr.endsWith('"') && expr.at(dot + 1) == '"') {
            const QString dataset = expr.left(dot);
            const QString field = expr.mid(dot + 2, expr.size() - dot - 3);
            if (dataset.compare(in_.datasetName, Qt::CaseInsensitive) != 0 || !in_.table)
                throw EDatabaseError(QStringLiteral("%1: dataset \"%2\" is not connected to the report")
                                         .arg(in_.tmpl->name, dataset)
                                         .toStdString());
            // Opened here because the field is looked up next; walkRows() then finds the table
            // active. Rows later use the index, with no search by name.
            if (!in_.table->Active()) in_.table->Open();
            return {Segment::Field, {}, in_.table->FieldByName(field.toStdString()).Index()};
        }
        return {Segment::Callback, expr};
    }

    QString resolve(const CompiledText& t, int row) const {
        QString s;
        for (const Segment& seg : t.segments) {
            switch (seg.kind) {
            case Segment::Literal: s += seg.text; break;
            // The page being built has not joined the store yet, hence the + 1. Pages already in
            // the output when the run began count too.
            case Segment::PageNumber: s += QString::number(out_.pages.size() + 1); break;
            case Segment::Field: {
                // Outside data bands there is no row, so a field prints nothing there.
                if (row < 0) break;
                const std::string_view v = in_.table->CellText(row, seg.field);
                s += QString::fromUtf8(v.data(), qsizetype(v.size()));
                break;
            }
            case Segment::Callback: {
                // Stays invalid when there is no callback or it sets nothing, and then prints as
                // empty text.
                QVariant value;
                if (in_.getValue) in_.getValue(seg.text, value);
                s += displayText(value);
                break;
            }
            }
        }
        return s;
    }

    void place(const std::vector<CompiledText>& texts, double topMm, int row, int dataRow) {
        for (const CompiledText& t : texts) {
            const TextObject& o = *t.object;
            const QRectF box(page_.leftMm + o.left / kReportPxPerMm, page_.topMm + topMm + o.top / kReportPxPerMm,
                             o.width / kReportPxPerMm, o.height / kReportPxPerMm);
            // A field alone goes in as the table's bytes, with no text made
            // in between: a million rows make millions of these.
            const int field = t.onlyField();
            if (field >= 0 && row >= 0)
                building_.add(box, t.style, dataRow, in_.table->CellText(row, field));
            else
                building_.add(box, t.style, dataRow, resolve(t, row));
        }
    }

    void placeBand(const CompiledBand& b, int row = -1, int dataRow = -1) {
        place(b.texts, y_, row, dataRow);
        y_ += b.heightMm();
    }

    // With the footer at 250 mm and bands of 10 mm, a band starting at 240 still fits and the next
    // one moves to a new page. The epsilon absorbs rounding from the repeated additions to y_. A
    // band taller than the page is placed anyway when it is the first there, as a new page would
    // give it no more room.
    void placeBandPaginated(const CompiledBand& b, int row) {
        constexpr double kEpsilon = 1e-6;
        if (y_ + b.heightMm() > footerTop_ + kEpsilon && bandsOnPage_ > 0) {
            endPage();
            startPage(false);
        }
        // The ordinal runs on across pages and is shared by the band's texts; exportCsv() tells
        // rows apart by it.
        placeBand(b, row, dataRows_++);
        ++bandsOnPage_;
    }

    // The title goes above the page header and on the first page alone. With a 20 mm title and a
    // 10 mm header, rows start at 30 mm there and at 10 mm on later pages.
    void startPage(bool first) {
        building_.start(page_.paperWidthMm(), page_.paperHeightMm());
        y_ = 0;
        bandsOnPage_ = 0;
        place(pageObjects_, 0, -1, -1);
        if (first && title_.band) placeBand(title_);
        if (header_.band) placeBand(header_);
    }

    // The footer is placed before the page joins the store, so a page number in it is still that
    // of this page.
    void endPage() {
        if (footer_.band) {
            y_ = footerTop_;
            placeBand(footer_);
        }
        out_.pages.push_back(building_);
    }

    const PrepareInput& in_;
    PreparedReport& out_;
    const PageSetup page_;
    std::vector<CompiledText> pageObjects_;
    CompiledBand title_, header_, data_, footer_;
    double footerTop_ = 0;
    // Millimetres below the top margin; place() adds the margin.
    double y_ = 0;
    // Counts data bands, not title or header.
    int bandsOnPage_ = 0;
    int dataRows_ = 0;
    PageWriter building_;  // joins out_.pages when it ends
};

}  // namespace

QString displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: return QString::number(value.toLongLong());
    default: return value.toString();
    }
}

// The checks come first because Preparer reads the template in its constructor. A template without
// a data band needs no table and gives a single page.
bool prepareReport(const PrepareInput& input, PreparedReport& out) {
    if (!input.tmpl) throw EDatabaseError("No report template is loaded");
    if (input.tmpl->band(BandKind::MasterData) && !input.table)
        throw EDatabaseError(QStringLiteral("%1: the data band has no dataset").arg(input.tmpl->name).toStdString());
    return Preparer(input, out).run();
}
