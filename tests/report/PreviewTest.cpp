// The preview window driven as a user would, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>

#include "ContactDb.h"
#include "DataError.h"
#include "ReportPreview.h"

namespace {

// The reports are built on db, so db must be declared first; it is then also destroyed last.
struct Fixture {
    ContactDb db{numberedContacts(60)};
    ContactReports reports{db};
};

TEST(Preview, NavigatorZoomFindAndOutline) {
    Fixture f;
    ASSERT_TRUE(f.reports.listing.PrepareReport());
    PreparedReport pages = f.reports.listing.Prepared();
    ReportPreview preview(nullptr, pages, f.reports.listing.Template().page, {},
                          PreviewSettingsKey::fromRegistryKey("\\Software\\Report Tests"));
    preview.resize(800, 600);
    preview.show();
    // 60 rows at 26 a page fill two pages and leave 8 rows for a third.
    ASSERT_EQ(preview.pageCount(), 3);

    struct Step {
        const char* action;
        int page;
    };
    // Expected pages count from 0. The last step repeats nextPage on the final page, which must
    // stay put.
    for (const Step& s : {Step{"lastPage", 2}, Step{"priorPage", 1}, Step{"firstPage", 0}, Step{"nextPage", 1},
                          Step{"nextPage", 2}, Step{"nextPage", 2}}) {
        preview.action(s.action)->trigger();
        EXPECT_EQ(preview.currentPage(), s.page) << s.action;
    }
    auto* pageBox = preview.findChild<QSpinBox*>("pageNumber");
    ASSERT_NE(pageBox, nullptr);
    // The box counts pages from 1 and currentPage from 0, so 1 selects page 0.
    pageBox->setValue(1);
    EXPECT_EQ(preview.currentPage(), 0);

    EXPECT_DOUBLE_EQ(preview.zoom(), 1.0);
    preview.action("zoomIn")->trigger();
    EXPECT_GT(preview.zoom(), 1.0);
    // One step in and two steps out must end below the starting zoom.
    preview.action("zoomOut")->trigger();
    preview.action("zoomOut")->trigger();
    EXPECT_LT(preview.zoom(), 1.0);
    preview.setZoomMode(ReportPreview::ZoomMode::PageWidth);
    const double pageWidthZoom = preview.zoom();
    preview.setZoomMode(ReportPreview::ZoomMode::WholePage);
    EXPECT_LT(preview.zoom(), pageWidthZoom);  // a Letter page is taller than wide

    // Row 55 is on page 3; find is case-insensitive unless asked.
    EXPECT_EQ(preview.find("first55", Qt::CaseInsensitive), 1);
    EXPECT_EQ(preview.currentPage(), 2);
    ASSERT_EQ(preview.highlighted().size(), 1u);
    // highlighted holds indexes into the items of the page being shown, here page 2.
    EXPECT_EQ(pages.pages[2].items[size_t(preview.highlighted()[0])].text, "First55");
    EXPECT_EQ(preview.find("first55", Qt::CaseSensitive), 0);
    // The footer appears once on each page, hence three hits; the search shows the first and
    // findNext moves on to the one on page 1.
    EXPECT_EQ(preview.find("Page No.", Qt::CaseSensitive), 3);
    EXPECT_EQ(preview.currentPage(), 0);
    preview.findNext();
    EXPECT_EQ(preview.currentPage(), 1);

    auto* outline = preview.findChild<QTreeWidget*>("outline");
    ASSERT_NE(outline, nullptr);
    EXPECT_FALSE(outline->isVisible());
    preview.action("outline")->trigger();
    EXPECT_TRUE(outline->isVisible());
    EXPECT_EQ(outline->topLevelItemCount(), 0);

    // action gives nullptr for a name the window does not offer.
    for (const char* absent : {"tools", "edit"}) EXPECT_EQ(preview.action(absent), nullptr) << absent;
    for (const char* present : {"print", "open", "save", "exportPdf", "exportPng", "exportCsv", "quickExport", "find",
                                "pageSetup", "fullScreen", "close"})
        EXPECT_NE(preview.action(present), nullptr) << present;
}

TEST(Preview, PageSetupPreparesAgainFromTheData) {
    Fixture f;
    TfrxReport& listing = f.reports.listing;
    int observed = 0;
    // The observer receives the dialog while ShowReport is running; rejecting it at the end closes
    // the preview.
    TfrxReport::setPreviewObserver([&](QDialog* dialog) {
        ++observed;
        auto* preview = static_cast<ReportPreview*>(dialog);
        EXPECT_EQ(preview->pageCount(), 3);
        // Moves the cursor to the first row, so that finding it at 59 afterwards shows the rows
        // were read again and not just laid out anew.
        f.db.table.MoveTo(0);
        PageSetup landscape = preview->pageSetup();
        landscape.landscape = true;
        // At 19 rows a page, 60 rows need four pages: 19 + 19 + 19 + 3.
        preview->applyPageSetup(landscape);
        // Landscape Letter leaves 195.9 - 16 - 6 mm for rows of 9 mm: 19 a page.
        EXPECT_EQ(preview->pageCount(), 4);
        EXPECT_DOUBLE_EQ(listing.Prepared().pages[0].widthMm, 279.4);
        EXPECT_EQ(f.db.table.CurrentIndex(), 59);  // walked the table again
        dialog->reject();
    });
    listing.ShowReport(true);
    // The observer is static and captures locals by reference, so it must be cleared before this
    // function returns.
    TfrxReport::setPreviewObserver({});
    // Shows that the checks inside the observer really ran.
    EXPECT_EQ(observed, 1);
}

TEST(Preview, FailedPreparationOpensNoPreviewAndPropagates) {
    Fixture f;
    int observed = 0;
    TfrxReport::setPreviewObserver([&](QDialog* dialog) {
        ++observed;
        dialog->reject();
    });
    TfrxReport report(nullptr, "frxReport1");
    report.LoadFromFile(templatePath("frxReport1.json"));  // no dataset bound
    EXPECT_THROW(report.ShowReport(true), EDatabaseError);
    TfrxReport::setPreviewObserver({});
    // The exception must leave ShowReport before any dialog reaches the observer.
    EXPECT_EQ(observed, 0);
}

}  // namespace

namespace {

// The listing with a page footer that asks the value callback, which the
// test slows down so preparation outlasts the progress box's delay.
QString slowListingTemplate(const ContactDb& db) {
    QFile in(templatePath("frxReport1.json"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    // replace does nothing when the text is absent, which would leave a fast template and no time
    // to cancel.
    EXPECT_TRUE(text.contains("Page No. [Page#]"));
    text.replace("Page No. [Page#]", "Page No. [Page#][Slow]");
    const QString path = db.file("slow.json");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    // The file is closed, and its text flushed, when out is destroyed on return, before the caller
    // loads the template.
    return path;
}

}  // namespace

TEST(Preview, CancelledPreparationOpensNoPreviewAndKeepsNoPages) {
    // At 26 rows a page this makes 154 pages, and a 10 ms wait in each footer stretches
    // preparation to at least 1.5 seconds.
    ContactDb db(numberedContacts(4000));
    ContactReports reports(db);
    TfrxReport& listing = reports.listing;
    listing.LoadFromFile(slowListingTemplate(db));
    listing.OnGetValue = [](const QString& name, QVariant& value) {
        if (name != "Slow") return;
        QThread::msleep(10);
        value = QString();
    };
    int progressBoxes = 0;
    QTimer canceller;
    // Timer events arrive only if preparation lets the event loop run, so the cancel also depends
    // on that.
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(w);
            // A progress dialog can exist before its delay has passed; it is left alone until it
            // is visible.
            if (!box || !box->isVisible()) continue;
            ++progressBoxes;
            box->cancel();
        }
    });
    canceller.start(20);
    int previews = 0;
    TfrxReport::setPreviewObserver([&](QDialog* dialog) {
        ++previews;
        dialog->reject();
    });
    listing.ShowReport(true);
    TfrxReport::setPreviewObserver({});
    // Without a cancelled box the two checks below would say nothing about cancelling.
    EXPECT_GT(progressBoxes, 0) << "the preparation ended before it could be cancelled";
    EXPECT_EQ(previews, 0);
    // Pages finished before the cancel must be dropped too.
    EXPECT_TRUE(listing.Prepared().pages.empty());
}
