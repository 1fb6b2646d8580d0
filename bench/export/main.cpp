// The preview's exports after "All" on the million-row file, through the
// contact book's real main window: PDF of every page and CSV, each started
// with the preview's own button and a name typed in its file dialog, then
// printing 200 pages and PNG of 50 pages run as the preview runs them. A
// timer on the window thread records its longest lateness from the file
// name's OK until the file is closed and in place (opening the file dialog
// is told on its own). The goal is 100 ms.
// With DISPLAY set and STALL_PROBE naming the stall probe, the probe pings
// the window from outside as a second opinion, from the click on PDF (file
// dialog included) until the file is in place.
//   bench_export <contacts file>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

#include "Unit1.h"
#include "WindowStall.h"
#include "TApplication.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "WaitService.h"

namespace {

// Types `name` into the preview's file dialog whenever one shows.
class FileDialogAnswer {
public:
    FileDialogAnswer(QString folder, QString name, std::function<void()> answered)
        : folder_(std::move(folder)), name_(std::move(name)) {
        QObject::connect(&timer_, &QTimer::timeout, [this, answered = std::move(answered)] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* files = qobject_cast<QFileDialog*>(w);
                if (!files || !files->isVisible()) continue;
                files->setDirectory(folder_);
                if (auto* edit = files->findChild<QLineEdit*>("fileNameEdit")) edit->setText(name_);
                static_cast<QDialog*>(files)->done(QDialog::Accepted);
                answered();
            }
        });
        timer_.start(20);
    }

private:
    QString folder_, name_;
    QTimer timer_;
};

struct Results {
    bench::StallMeter::Figures pdf, csv, print, png;
    qint64 pdfBytes = 0;
    int pages = 0;
    QString probe;
};

// Runs in the preview, once it shows the million rows.
void exportFromPreview(QDialog* preview, const QString& out, Results& results) {
    bench::StallMeter meter;
    const PreparedReport& report = Form1->frxReport1.Prepared();
    results.pages = int(report.pages.size());
    auto click = [&](const char* action, const QString& name) {
        FileDialogAnswer answer(out, name, [&] { meter.dialogAnswered(); });
        return meter.measure([&] { preview->findChild<QAction*>(action)->trigger(); });
    };
    {
        bench::OutsideProbe probe;
        results.pdf = click("quickExport", "listing.pdf");
        results.probe = probe.stop();
    }
    results.pdfBytes = QFileInfo(out + "/listing.pdf").size();
    QFile::remove(out + "/listing.pdf");
    results.csv = click("exportCsv", "listing.csv");

    results.print = meter.measure([&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out + "/printed.pdf");
        printer.setFromTo(1, 200);
        installedWaitService()->runBeside("Printing...", [&](const PageProgress& p) {
            printReport(report, printer, p);
            return true;
        });
    });
    // PNG of the first 50 pages only: every page would be tens of thousands
    // of files; the stall per page is what counts.
    PreparedReport first;
    first.styles = report.styles;
    for (int i = 0; i < 50 && i < results.pages; ++i) first.pages.push_back(report.pages[size_t(i)]);
    results.png = meter.measure([&] {
        installedWaitService()->runBeside(
            "Exporting to PNG...", [&](const PageProgress& p) { return exportPng(first, out + "/page.png", 150, p); });
    });
    preview->reject();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <contacts file>\n", argv[0]);
        return 2;
    }
    const QString file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TApplication app(argc, argv);
    app.Initialize();

    // The program's own surroundings: the file as Database1.mdb in the
    // working folder, settings of its own; the exports go beside the data.
    QTemporaryDir dir;
    QTemporaryDir out(QFileInfo(file).absolutePath() + "/export-bench-XXXXXX");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    if (!QFile::link(file, dir.filePath("Database1.mdb"))) return 1;
    QDir::setCurrent(dir.path());

    Form1 = new TForm1;
    Form1->show();
    Form1->ADOTable1.WaitForAllRows();
    Results results;
    TfrxReport::setPreviewObserver([&](QDialog* preview) { exportFromPreview(preview, out.path(), results); });
    Form1->Button5->click();
    TfrxReport::setPreviewObserver(nullptr);
    delete Form1;

    const auto& r = results;
    std::printf(
        "export_pages=%d pdf_mb=%.0f pdf_s=%.1f pdf_window_cpu_s=%.2f pdf_process_cpu_s=%.1f csv_s=%.1f "
        "file_dialog_stall_ms=%.0f export_pdf_stall_ms=%.0f export_csv_stall_ms=%.0f print_stall_ms=%.0f "
        "export_png_stall_ms=%.0f\n",
        r.pages, r.pdfBytes / 1e6, r.pdf.seconds, r.pdf.windowCpuS, r.pdf.processCpuS, r.csv.seconds,
        std::max(r.pdf.dialogMs, r.csv.dialogMs), r.pdf.worstMs, r.csv.worstMs, r.print.worstMs, r.png.worstMs);
    const double worst = std::max({r.pdf.worstMs, r.csv.worstMs, r.print.worstMs, r.png.worstMs});
    std::printf(
        "export_stall_max_ms=%.0f export_pdf_stalls_over_100ms=%d probe_pdf_stall_max_ms=%s "
        "probe_pdf_pings_over_100ms=%s\n",
        worst, r.pdf.over100, qPrintable(bench::probeFigure(r.probe, "stall_max_ms")),
        qPrintable(bench::probeFigure(r.probe, "pings_over_100ms")));
    return 0;
}
