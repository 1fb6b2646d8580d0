// A million generated contacts dropped as a vCard file on the contact book's
// real main window, against the sqlite3 shell's ".import --csv" of the same
// rows into a fresh file in the same run; then the same file dropped again,
// every card now unchanged (each has a UID). The question is answered at once;
// its time on screen is left out. A 5 ms timer on the window thread records
// the longest time the window went without an event-loop turn (and so
// without painting) from the drop until the rows are in; with DISPLAY and
// STALL_PROBE the stall probe pings the window from outside as well. The
// peak resident size is started afresh just before the drop.
//   bench_import [rows]
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ContactFile.h"
#include "ContactGenerator.h"
#include "CsvWriter.h"
#include "Process.h"
#include "Stats.h"
#include "Unit1.h"
#include "VCardWriter.h"
#include "WindowStall.h"
#include "TApplication.h"

namespace {

// A line of /proc/self/status in MB, e.g. "VmHWM:".
double statusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = key;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The same generated rows as a vCard 4.0 file and as CSV with a header.
// Returns how many hold some text: an import skips the empty ones.
long writeContactFiles(const QString& vcf, const QString& csv, long rows) {
    std::ofstream cards(vcf.toStdString(), std::ios::binary), table(csv.toStdString(), std::ios::binary);
    bench::ContactGenerator generator;
    std::string v, c;
    long withText = 0;
    appendCsvHeader(c);
    for (long i = 0; i < rows; ++i) {
        bench::Contact g = generator.next();
        const ContactRecord contact{std::move(g.firstname), std::move(g.lastname), std::move(g.address),
                                    std::move(g.phone)};
        const std::size_t start = v.size();
        withText += !(contact.firstname.empty() && contact.lastname.empty() && contact.address.empty() &&
                      contact.phone.empty());
        appendVCard(v, contact);
        // Each card its UID, as address books write them.
        const std::size_t end = v.rfind("END:VCARD", std::string::npos);
        if (end != std::string::npos && end >= start) v.insert(end, "UID:urn:uuid:bench-" + std::to_string(i) + "\r\n");
        appendCsvRow(c, contact);
        if (v.size() > (1 << 20)) {
            cards << v;
            table << c;
            v.clear();
            c.clear();
        }
    }
    cards << v;
    table << c;
    return withText;
}

long tableRows(const QString& file) {
    sqlite3* db = nullptr;
    long rows = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Table1", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

// The shell's own CSV import into a fresh file, timed from start to exit.
double sqliteImportSeconds(const QString& csv, const QString& file, long rows) {
    QFile::remove(file);
    const bench::ProcessResult r = bench::runProcess({"sqlite3", "-batch", file.toStdString()},
                                                     ".import --csv " + csv.toStdString() + " Table1\n");
    if (r.exitCode != 0 || tableRows(file) != rows) {
        std::fprintf(stderr, "sqlite3 .import failed on %s\n", qPrintable(csv));
        std::exit(1);
    }
    return r.seconds;
}

// Answers the import's question with Yes as soon as it shows, and records
// how long it waited on screen; a box that only tells (nothing to import)
// is closed once it shows.
class QuestionAnswer {
public:
    explicit QuestionAnswer(QElapsedTimer& clock) : clock_(clock) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                QAbstractButton* button = box->button(QMessageBox::Yes);
                if (!button) button = box->button(QMessageBox::Ok);
                if (!button) continue;
                text = box->text();
                askedAtS = clock_.nsecsElapsed() / 1e9;
                button->click();
                answeredAtS = clock_.nsecsElapsed() / 1e9;
            }
        });
        timer_.start(1);
    }
    QString text;
    double askedAtS = 0, answeredAtS = 0;

private:
    QElapsedTimer& clock_;
    QTimer timer_;
};

struct Figures {
    double readS = 0, storeS = 0, totalS = 0;
    double peakMb = 0, peakAboveStartMb = 0;
    bench::StallMeter::Figures stalls;
    QString probe;
    QString question;
};

Figures dropOnWindow(const QString& vcf) {
    Figures f;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(vcf)});
    // As a real drag: it enters the window, then drops.
    const QPoint middle(Form1->width() / 2, Form1->height() / 2);
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &enter);
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    bench::OutsideProbe probe;
    bench::StallMeter meter;
    const double startMb = statusMb("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    QuestionAnswer answer(clock);
    f.stalls = meter.measure([&] { QCoreApplication::sendEvent(Form1, &drop); });
    f.totalS = clock.nsecsElapsed() / 1e9 - (answer.answeredAtS - answer.askedAtS);
    f.peakMb = statusMb("VmHWM:");
    f.peakAboveStartMb = f.peakMb - startMb;
    f.readS = answer.askedAtS;
    f.storeS = f.totalS - f.readS;
    f.probe = probe.stop();
    f.question = answer.text;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    TApplication app(argc, argv);
    app.Initialize();

    // Scratch files beside the benchmarks' data, on the same disk.
    QDir().mkpath(QStringLiteral(SCRATCH_DIR));
    QTemporaryDir dir(QStringLiteral(SCRATCH_DIR "/import-bench-XXXXXX"));
    const QString vcf = dir.filePath("contacts.vcf"), csv = dir.filePath("contacts.csv");
    const long stored = writeContactFiles(vcf, csv, rows);
    const double sqliteS = sqliteImportSeconds(csv, dir.filePath("shell.mdb"), rows);

    // The program's own surroundings: an empty contact file as Database1.mdb
    // in the working folder, settings of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString database = dir.filePath("Database1.mdb");
    bench::writeContactFile(database.toStdString(), 0);
    QDir::setCurrent(dir.path());
    Form1 = new TForm1;
    Form1->show();
    Form1->ADOTable1.WaitForAllRows();
    const Figures f = dropOnWindow(vcf);
    std::fprintf(stderr, "question: %s\n", qPrintable(f.question));
    if (tableRows(database) != stored) {
        std::fprintf(stderr, "the import stored %ld of %ld rows\n", tableRows(database), stored);
        return 1;
    }
    // Again: every card is there, so the box tells and nothing is stored.
    const Figures again = dropOnWindow(vcf);
    delete Form1;
    std::fprintf(stderr, "again: %s\n", qPrintable(again.question));
    if (!again.question.contains(QStringLiteral(" 0 new, 0 updated, %1 unchanged").arg(stored)) ||
        tableRows(database) != stored) {
        std::fprintf(stderr, "the second import did not find every card unchanged\n");
        return 1;
    }
    std::printf(
        "import_rows=%ld import_s=%.2f import_read_s=%.2f import_store_s=%.2f sqlite_import_s=%.2f "
        "import_stalls_over_100ms=%d import_window_cpu_s=%.1f import_process_cpu_s=%.1f\n",
        rows, f.totalS, f.readS, f.storeS, sqliteS, f.stalls.over100, f.stalls.windowCpuS, f.stalls.processCpuS);
    std::printf("%s %s %s %s %s %s %s\n", bench::pair("import_1m_vs_sqlite", f.totalS / sqliteS).c_str(),
                bench::pair("reimport_1m_vs_sqlite", again.readS / sqliteS).c_str(),
                bench::pair("reimport_peak_above_start_mb", std::round(again.peakAboveStartMb)).c_str(),
                bench::pair("import_peak_mb", std::round(f.peakMb)).c_str(),
                bench::pair("import_peak_above_start_mb", std::round(f.peakAboveStartMb)).c_str(),
                bench::pair("import_window_gap_ms", std::round(f.stalls.worstMs)).c_str(),
                qPrintable("probe_import_stall_max_ms=" + bench::probeFigure(f.probe, "stall_max_ms")));
    return 0;
}
