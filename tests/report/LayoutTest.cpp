// The printed pages of both contact reports, read back from a real PDF with
// poppler: page size, page count, and where every text lands.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>

#include "ContactDb.h"
#include "PageRenderer.h"
#include "PdfText.h"
#include "PreparedReport.h"
#include "ReportTemplate.h"

namespace {

// Allowed gap between an edge computed from the template and the same edge read back from the PDF.
constexpr double kTolMm = 0.2;
constexpr double kLetterW = 215.9, kLetterH = 279.4, kMargin = 10;

struct Expected {
    QString text;
    double left, top, width;  // mm on the paper
    Qt::Alignment align;
};

// Finds the run of words that spells `e.text` on the line nearest to its
// box and checks its edges against the box.
void expectText(const PdfPage& page, const Expected& e, const std::string& where) {
    SCOPED_TRACE(where + " \"" + e.text.toStdString() + "\"");
    // The PDF reader yields single words, so a text is compared as a run of words and its spaces
    // are not checked.
    const QStringList parts = e.text.split(' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(parts.isEmpty());
    const auto& w = page.words;
    // Adding on the left keeps w[i + k] in range; with unsigned sizes, w.size() - parts.size()
    // would wrap round on a page with fewer words than the text.
    for (size_t i = 0; i + size_t(parts.size()) <= w.size(); ++i) {
        // The search accepts 2 mm of vertical drift but the check below only 0.2 mm, so a text 1
        // mm too low is reported with its measured offset instead of as missing.
        bool match = std::abs(w[i].yMin - e.top) < 2;
        for (qsizetype k = 0; match && k < parts.size(); ++k) match = w[i + size_t(k)].text == parts[k];
        if (!match) continue;
        const PdfWord& first = w[i];
        const PdfWord& last = w[i + size_t(parts.size()) - 1];
        EXPECT_NEAR(first.yMin, e.top, kTolMm);
        // Only the edge that the alignment fixes is compared, because the other one depends on the
        // width of the text: with left 100 and width 30, right-aligned text must end at 130 mm.
        if (e.align & Qt::AlignRight) {
            EXPECT_NEAR(last.xMax, e.left + e.width, kTolMm);
        } else if (e.align & Qt::AlignHCenter) {
            EXPECT_NEAR((first.xMin + last.xMax) / 2, e.left + e.width / 2, kTolMm);
        } else {
            EXPECT_NEAR(first.xMin, e.left, kTolMm);
        }
        // The first run that matches settles the result, even if its edges failed the checks
        // above.
        return;
    }
    ADD_FAILURE() << "text not found near its place";
}

// Turns a band's objects into expected boxes in mm on the paper. bandTopMm counts from the top
// margin, not from the paper edge, since kMargin is added here.
std::vector<Expected> bandTexts(const Band& band, double bandTopMm, const std::function<QString(QString)>& resolve) {
    std::vector<Expected> out;
    for (const TextObject& o : band.objects) {
        const QString text = resolve(o.text);
        // Blank text puts no word on the page, so expectText could not find it.
        if (text.trimmed().isEmpty()) continue;
        out.push_back({text, kMargin + o.left / kReportPxPerMm, kMargin + bandTopMm + o.top / kReportPxPerMm,
                       o.width / kReportPxPerMm, o.hAlign});
    }
    return out;
}

// Exports the pages already prepared, so PrepareReport must have run before.
std::vector<PdfPage> printToPdf(const TfrxReport& report, const QString& path) {
    exportPdf(report.Prepared(), path);
    return readPdfWords(path);
}

QString pageNo(const QString& text, int page) { return QString(text).replace("[Page#]", QString::number(page)); }

class ListingLayout : public ::testing::TestWithParam<int> {};

TEST_P(ListingLayout, PagesHoldTitleHeadingsRowsAndFooterAtTheirPlaces) {
    const int n = GetParam();
    const auto rows = numberedContacts(n);
    ContactDb db(rows);
    ContactReports reports(db);
    ASSERT_TRUE(reports.listing.PrepareReport());
    const auto pages = printToPdf(reports.listing, db.file("listing.pdf"));

    // Rounds up at 26 rows a page: 26 rows give 51 / 26 = 1 and 27 give 52 / 26 = 2. No rows give
    // 0, which max raises to the one page still printed.
    const int expectedPages = std::max(1, (n + 25) / 26);
    // Has to stop the test on a mismatch, because the loop below indexes pages up to
    // expectedPages.
    ASSERT_EQ(int(pages.size()), expectedPages);
    const ReportTemplate& t = reports.listing.Template();
    const Band& header = *t.band(BandKind::PageHeader);
    const Band& data = *t.band(BandKind::MasterData);
    const Band& footer = *t.band(BandKind::PageFooter);
    // Both margins are taken off because bandTexts adds the top one again; the footer's lower edge
    // then rests on the bottom margin.
    const double footerTop = kLetterH - 2 * kMargin - footer.height / kReportPxPerMm;

    for (int p = 0; p < expectedPages; ++p) {
        const PdfPage& page = pages[size_t(p)];
        const std::string where = "page " + std::to_string(p + 1);
        EXPECT_NEAR(page.widthMm, kLetterW, 0.1);
        EXPECT_NEAR(page.heightMm, kLetterH, 0.1);
        std::vector<Expected> expected;
        // Objects placed on the page itself belong to no band, so only the margin shifts them, and
        // they are expected on every page.
        for (const TextObject& o : t.pageObjects)
            expected.push_back({o.text, kMargin + o.left / kReportPxPerMm, kMargin + o.top / kReportPxPerMm,
                                o.width / kReportPxPerMm, o.hAlign});
        auto same = [](QString s) { return s; };
        for (const Expected& e : bandTexts(header, 0, same)) expected.push_back(e);
        for (const Expected& e : bandTexts(footer, footerTop, [&](QString s) { return pageNo(s, p + 1); }))
            expected.push_back(e);
        // With 27 rows, page 0 takes r = 0 to 25 and page 1 only r = 26.
        for (int r = p * 26; r < std::min(n, (p + 1) * 26); ++r) {
            const Contact& c = rows[size_t(r)];
            auto field = [&](QString s) {
                s.replace("[frxDBDataset1.\"ID\"]", QString::number(r + 1));
                s.replace("[frxDBDataset1.\"firstname\"]", QString::fromStdString(*c.firstname));
                s.replace("[frxDBDataset1.\"lastname\"]", QString::fromStdString(*c.lastname));
                s.replace("[frxDBDataset1.\"address\"]", QString::fromStdString(*c.address));
                return s.replace("[frxDBDataset1.\"phone\"]", QString::fromStdString(*c.phone));
            };
            // The row offset starts again on each page: r = 26 on page 1 is slot 0, directly under
            // the header.
            const double top = header.height / kReportPxPerMm + (r - p * 26) * data.height / kReportPxPerMm;
            for (const Expected& e : bandTexts(data, top, field)) expected.push_back(e);
        }
        for (const Expected& e : expected) expectText(page, e, where);
        // Nothing printed that the layout does not account for.
        int words = 0;
        // expectText proves only that each text is present, so the word totals must agree as well
        // to catch extra output.
        for (const Expected& e : expected) words += int(e.text.split(' ', Qt::SkipEmptyParts).size());
        EXPECT_EQ(int(page.words.size()), words) << where;
    }
}

// An empty table, a single row, exactly one full page, one row over, and one row over two full
// pages (2 * 26 + 1).
INSTANTIATE_TEST_SUITE_P(RowCounts, ListingLayout, ::testing::Values(0, 1, 26, 27, 53));

TEST(SingleRecordLayout, OnePageWithTitleLabelsValuesAndFooter) {
    ContactDb db(
        {{"Ada", "Lovelace", "12 St James's Square", "555-0101"}, {"Alan", "Turing", "Bletchley Park", "555-0202"}});
    ContactReports reports(db);
    // Positions count from 0, so this selects the second contact, whose ID is 2.
    db.table.MoveTo(1);
    ASSERT_TRUE(reports.single.PrepareReport());
    const auto pages = printToPdf(reports.single, db.file("single.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].widthMm, kLetterW, 0.1);
    EXPECT_NEAR(pages[0].heightMm, kLetterH, 0.1);

    const ReportTemplate& t = reports.single.Template();
    const Band& title = *t.band(BandKind::ReportTitle);
    const Band& header = *t.band(BandKind::PageHeader);
    const Band& footer = *t.band(BandKind::PageFooter);
    auto values = [](QString s) {
        return s.replace("[myid]", "2")
            .replace("[myfirstname]", "Alan")
            .replace("[mylastname]", "Turing")
            .replace("[myaddress]", "Bletchley Park")
            .replace("[myphone]", "555-0202");
    };
    std::vector<Expected> expected = bandTexts(title, 0, values);
    // The page header is stacked below the report title here, so its top is the title's height.
    for (const Expected& e : bandTexts(header, title.height / kReportPxPerMm, values)) expected.push_back(e);
    const double footerTop = kLetterH - 2 * kMargin - footer.height / kReportPxPerMm;
    for (const Expected& e : bandTexts(footer, footerTop, [](QString s) { return pageNo(s, 1); }))
        expected.push_back(e);
    // The expected list is built from the template itself; the fixed count notices a text that has
    // vanished from it.
    ASSERT_EQ(expected.size(), 12u);
    for (const Expected& e : expected) expectText(pages[0], e, "single record");
}

}  // namespace
