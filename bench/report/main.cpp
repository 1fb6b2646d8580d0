// The contact listing of 100,000 visible rows: prepared and exported to PDF
// through the report engine, against a plain loop that draws the same texts
// at the same places with QPainter on a QPdfWriter (the floor).
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <filesystem>

#include "ContactFile.h"
#include "ContactTable.h"
#include "PageRenderer.h"
#include "PreparedReport.h"
#include "ReportTemplate.h"
#include "TDataSource.h"
#include "TfrxReport.h"

namespace {

// Used only when the contact file has to be generated; a file already there keeps its own rows.
constexpr int kRows = 100'000;
constexpr int kResolution = 1200;

// The floor: the same pages drawn straight from the table, no engine.
void drawFloor(const ReportTemplate& t, TADOTable& table, const QString& path) {
    const PageSetup& page = t.page;
    QPdfWriter writer(path);
    writer.setResolution(kResolution);
    // With no writer margins the painter's origin is the paper's corner, which draw relies on
    // because it adds the template's margins itself.
    writer.setPageMargins({0, 0, 0, 0});
    writer.setPageSize(QPageSize(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter));
    QPainter painter(&writer);
    // Device units per millimetre: 1200 / 25.4 is about 47.24, so a width of 210 mm is about 9921
    // units.
    const double k = kResolution / 25.4;
    auto font = [](const FontSpec& s) {
        QFont f(s.family);
        f.setPointSizeF(s.sizePt);
        f.setBold(s.bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    };
    // topMm counts from the top margin. The object's offset and size go from template pixels to
    // millimetres, and k scales the sum to device units.
    auto draw = [&](const TextObject& o, double topMm, const QString& text) {
        painter.setFont(font(o.font));
        painter.drawText(
            QRectF((page.leftMm + o.left / kReportPxPerMm) * k, (page.topMm + topMm + o.top / kReportPxPerMm) * k,
                   o.width / kReportPxPerMm * k, o.height / kReportPxPerMm * k),
            int(o.hAlign) | Qt::AlignTop, text);
    };
    const Band& header = *t.band(BandKind::PageHeader);
    const Band& data = *t.band(BandKind::MasterData);
    const Band& footer = *t.band(BandKind::PageFooter);
    const double headerH = header.height / kReportPxPerMm, dataH = data.height / kReportPxPerMm;
    const double footerTop = page.printableHeightMm() - footer.height / kReportPxPerMm;
    // The 1e-9 keeps a quotient that rounding left just under a whole number from losing a row:
    // 49.9999999999 still gives 50.
    const int perPage = int((footerTop - headerH) / dataH + 1e-9);
    const int rows = table.RecordCount();
    // The test p == 0 gives an empty table one page with its header and footer. At 40 rows a page,
    // 100,000 rows would take 2,500 pages.
    for (int p = 0, row = 0; row < rows || p == 0; ++p) {
        if (p > 0) writer.newPage();
        for (const TextObject& o : t.pageObjects) draw(o, 0, o.text);
        for (const TextObject& o : header.objects) draw(o, 0, o.text);
        for (int i = 0; i < perPage && row < rows; ++i, ++row)
            for (int f = 0; f < int(data.objects.size()); ++f) {
                // Text object f of the data band shows field f, so the template must list its
                // objects in the table's field order.
                const std::string_view v = table.CellText(row, f);
                draw(data.objects[size_t(f)], headerH + i * dataH, QString::fromUtf8(v.data(), qsizetype(v.size())));
            }
        draw(footer.objects.at(0), footerTop, QStringLiteral("Page No. %1").arg(p + 1));
    }
}

double seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen while the application object is built, so the default has to be set
    // before that; a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dataDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/report-bench";
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    QDir().mkpath(dataDir);
    const QString db = dataDir + "/contacts-100k.mdb";
    if (!QFileInfo::exists(db)) bench::writeContactFile(db.toStdString(), kRows);

    bench::ContactTable contacts(db.toStdString());
    TDataSource source("DataSource1");
    // The report reaches its rows through a chain: dataset, then source, then table.
    source.setDataSet(&contacts.table);
    TfrxDBDataset dataset("frxDBDataset1");
    dataset.setDataSource(&source);
    TfrxReport listing(nullptr, "frxReport1");
    listing.LoadFromFile(QStringLiteral(REPORT_TEMPLATE_DIR "/frxReport1.json"));
    listing.setDataset(&dataset);

    const QString enginePdf = dataDir + "/listing-engine.pdf", floorPdf = dataDir + "/listing-floor.pdf";
    double best = 1e30, bestPrepare = 1e30, bestFloor = 1e30;
    for (int r = 0; r < repeats; ++r) {
        // Each figure is the minimum over the passes, taken on its own, so the best total and the
        // best prepare time may come from different passes.
        bestFloor = std::min(bestFloor, seconds([&] { drawFloor(listing.Template(), contacts.table, floorPdf); }));
        double prepare = 0;
        best = std::min(best, seconds([&] {
                            // Timed inside the outer measurement, so the total covers both
                            // preparing and exporting.
                            prepare = seconds([&] { listing.PrepareReport(true); });
                            exportPdf(listing.Prepared(), enginePdf);
                        }));
        bestPrepare = std::min(bestPrepare, prepare);
    }
    rusage usage{};
    // The peak is the whole process's, floor drawing included. Linux gives it in kilobytes, hence
    // the division by 1024 below.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "report_rows=%d report_pages=%zu listing_s=%.3f prepare_s=%.3f floor_s=%.3f listing_vs_floor=%.2f "
        "pdf_mb=%.1f peak_rss_mb=%.0f\n",
        contacts.table.RecordCount(), listing.Prepared().pages.size(), best, bestPrepare, bestFloor, best / bestFloor,
        QFileInfo(enginePdf).size() / 1e6, usage.ru_maxrss / 1024.0);
    return 0;
}
