// The preview's exports over the listing of a big file, driven as the preview
// drives them (progress with Cancel), while a timer on the GUI thread records
// its own lateness: the longest stretch in which the window could not answer.
// The goal is 100 ms; before the exports yielded, 8,576 PDF pages froze the
// window for 33.5 s.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "ContactFile.h"
#include "ContactTable.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "TDataSource.h"
#include "TfrxReport.h"
#include "WorkProgress.h"

namespace {

// Ticks every few milliseconds; the largest gap between two ticks is the
// longest time the event loop was not reached.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (now - last_ > worst_) {
                worst_ = now - last_;
                worstAt_ = now;
            }
            last_ = now;
        });
    }
    // Runs work and returns the longest gap in ms, and its duration in s.
    std::pair<qint64, double> measure(const std::function<void()>& work) {
        worst_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
        QCoreApplication::processEvents();
        work();
        QCoreApplication::processEvents();
        const qint64 now = clock_.elapsed();
        if (now - last_ > worst_) {
            worst_ = now - last_;
            worstAt_ = now;
        }
        timer_.stop();
        if (qEnvironmentVariableIsSet("EXPORT_BENCH_TRACE"))
            std::fprintf(stderr, "worst gap %lld ms ending at %lld of %lld ms\n", static_cast<long long>(worst_),
                         static_cast<long long>(worstAt_), static_cast<long long>(now));
        return {worst_, now / 1000.0};
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    qint64 worstAt_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/export-bench/contacts.mdb";
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 1'000'000;
    const int pdfPages = argc > 3 ? std::max(1, atoi(argv[3])) : 2000;
    const QString out = QFileInfo(file).absolutePath() + "/export-bench-out";
    QDir().mkpath(out);
    if (!QFileInfo::exists(file)) bench::writeContactFile(file.toStdString(), rows);

    bench::ContactTable contacts(file.toStdString());
    TDataSource source("DataSource1");
    source.setDataSet(&contacts.table);
    TfrxDBDataset dataset("frxDBDataset1");
    dataset.setDataSource(&source);
    TfrxReport listing(nullptr, "frxReport1");
    listing.LoadFromFile(QStringLiteral(REPORT_TEMPLATE_DIR "/frxReport1.json"));
    listing.setDataset(&dataset);
    listing.PrepareReport(true);
    const PreparedReport& report = listing.Prepared();

    StallMeter meter;
    auto run = [&](const char* label, const std::function<void(WorkProgress&)>& work) {
        return meter.measure([&] {
            WorkProgress progress(nullptr, QString::fromLatin1(label));
            work(progress);
        });
    };
    const auto pdf = run("Exporting to PDF...", [&](WorkProgress& p) {
        exportPdf(report, out + "/listing.pdf", 0, pdfPages - 1, std::ref(p));
    });
    const auto csv = run("Exporting to CSV...", [&](WorkProgress& p) { exportCsv(report, out + "/listing.csv", std::ref(p)); });
    const auto print = run("Printing...", [&](WorkProgress& p) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out + "/printed.pdf");
        printer.setFromTo(1, 200);
        printReport(report, printer, std::ref(p));
    });
    // PNG pages of the first 50 pages only: a million-row PNG export is
    // tens of thousands of files; the gap per page is what counts.
    PreparedReport first;
    first.styles = report.styles;
    for (int i = 0; i < 50 && i < int(report.pages.size()); ++i) first.pages.push_back(report.pages[size_t(i)]);
    const auto png = run("Exporting to PNG...", [&](WorkProgress& p) { exportPng(first, out + "/page.png", 150, std::ref(p)); });

    const qint64 worst = std::max({pdf.first, csv.first, print.first, png.first});
    std::printf("export_rows=%d export_pages=%zu pdf_pages=%d pdf_s=%.1f csv_s=%.1f export_pdf_stall_ms=%lld "
                "export_csv_stall_ms=%lld print_stall_ms=%lld export_png_stall_ms=%lld export_stall_max_ms=%lld\n",
                contacts.table.RecordCount(), report.pages.size(), pdfPages, pdf.second, csv.second,
                static_cast<long long>(pdf.first), static_cast<long long>(csv.first),
                static_cast<long long>(print.first), static_cast<long long>(png.first),
                static_cast<long long>(worst));
    QDir(out).removeRecursively();
    return 0;
}
