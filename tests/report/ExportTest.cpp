// Exports and printing of prepared pages: whole files when they finish,
// nothing at all (and an older file of that name untouched) when cancelled
// or failing, and the preview's progress box with Cancel.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressDialog>
#include <QStatusBar>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>

#include "ContactDb.h"
#include "DataError.h"
#include "Messages.h"
#include "PdfText.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "ErrorOf.h"

namespace {

using Export = std::function<bool(const PreparedReport&, const QString&, const PageProgress&)>;

struct Format {
    const char* name;
    const char* target;
    QStringList filesOfTheExport;  // what a finished export of 6 pages leaves
    Export run;
};

const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {"PDF",
         "out.pdf",
         {"out.pdf"},
         [](const PreparedReport& r, const QString& p, const PageProgress& g) { return exportPdf(r, p, 0, -1, g); }},
        {"PNG",
         "out.png",
         {"out_1.png", "out_2.png", "out_3.png", "out_4.png", "out_5.png", "out_6.png"},
         [](const PreparedReport& r, const QString& p, const PageProgress& g) { return exportPng(r, p, 40, g); }},
        {"CSV", "out.csv", {"out.csv"}, [](const PreparedReport& r, const QString& p, const PageProgress& g) {
             return exportCsv(r, p, g);
         }}};
    return all;
}

// Every file of a folder, hidden ones too, with its bytes.
std::map<QString, QByteArray> folderContents(const QString& path) {
    std::map<QString, QByteArray> out;
    const QDir dir(path);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(dir.filePath(name));
        out[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(a folder)");
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Answers the preview's file dialog as a user types a name: selectFile()
// fills the name in only once the folder has been read.
void answerFileDialog(QFileDialog* files, const QString& folder, const QString& name) {
    files->setDirectory(folder);
    auto* edit = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    static_cast<QDialog*>(files)->done(QDialog::Accepted);  // past the "replace?" question
}

QFileDialog* visibleFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* files = qobject_cast<QFileDialog*>(w); files && files->isVisible()) return files;
    return nullptr;
}

// 150 rows: six pages of the listing.
struct SixPages {
    ContactDb db{numberedContacts(150)};
    ContactReports reports{db};
    QTemporaryDir out;
    SixPages() {
        EXPECT_TRUE(reports.listing.PrepareReport());
        EXPECT_EQ(reports.listing.Prepared().pages.size(), 6u);
    }
    QString file(const QString& name) const { return out.filePath(name); }
};

// 8,000 rows: some 300 pages of the listing, from which the preview tests
// take a report long enough to export while they watch.
struct BigListing {
    ContactDb db{numberedContacts(8000)};
    ContactReports reports{db};
    BigListing() { EXPECT_TRUE(reports.listing.PrepareReport()); }
    int pageCount() const { return int(reports.listing.Prepared().pages.size()); }
    // The first `count` pages, `times` over.
    PreparedReport pages(int count, int times = 1) const {
        const PreparedReport& all = reports.listing.Prepared();
        PreparedReport r;
        r.styles = all.styles;
        for (int t = 0; t < times; ++t)
            for (int i = 0; i < count; ++i) r.pages.push_back(all.pages[size_t(i)]);
        return r;
    }
    std::unique_ptr<ReportPreview> preview(PreparedReport& pages) {
        auto p = std::make_unique<ReportPreview>(nullptr, pages, reports.listing.Template().page, nullptr,
                                                 PreviewSettingsKey::fromRegistryKey("\\Software\\Report Tests"));
        p->show();
        return p;
    }
};

TEST(Export, CancelledExportLeavesNoFileAndKeepsTheOldOneByteForByte) {
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        SixPages f;
        // Files of the names this export would write, from an earlier export.
        for (const QString& name : format.filesOfTheExport.mid(0, 2))
            writeFile(f.file(name), "older file " + name.toUtf8() + '\0' + '\xff');
        const auto before = folderContents(f.out.path());

        // Counts may repeat while a slow step runs; they never go back.
        int most = 0;
        const bool finished = format.run(f.reports.listing.Prepared(), f.file(format.target), [&](int done, int total) {
            EXPECT_EQ(total, 6);
            EXPECT_GE(done, most);
            most = std::max(most, done);
            return done < 3;
        });
        EXPECT_FALSE(finished);
        EXPECT_EQ(most, 3) << "pages went on after the cancel";
        EXPECT_EQ(folderContents(f.out.path()), before);
    }
}

TEST(Export, FinishedExportIsWholeAndReplacesTheOldFile) {
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        SixPages f;
        writeFile(f.file(format.filesOfTheExport.front()), "older file");
        ASSERT_TRUE(format.run(f.reports.listing.Prepared(), f.file(format.target), {}));
        const auto after = folderContents(f.out.path());
        ASSERT_EQ(int(after.size()), format.filesOfTheExport.size()) << "a work file was left behind";
        for (const QString& name : format.filesOfTheExport) ASSERT_TRUE(after.count(name)) << name.toStdString();
    }
    SixPages f;
    ASSERT_TRUE(exportPdf(f.reports.listing.Prepared(), f.file("all.pdf")));
    EXPECT_EQ(pdfPageCount(f.file("all.pdf")), 6);
    ASSERT_TRUE(exportPdf(f.reports.listing.Prepared(), f.file("some.pdf"), 1, 3));
    EXPECT_EQ(pdfPageCount(f.file("some.pdf")), 3);

    QStringList written;
    ASSERT_TRUE(exportPng(f.reports.listing.Prepared(), f.file("p.png"), 40, {}, &written));
    ASSERT_EQ(written.size(), 6);
    for (const QString& png : written) {
        const QImage image(png);
        EXPECT_EQ(image.size(), QSize(qRound(215.9 * 40 / 25.4), qRound(279.4 * 40 / 25.4))) << png.toStdString();
    }

    ASSERT_TRUE(exportCsv(f.reports.listing.Prepared(), f.file("rows.csv")));
    QFile csv(f.file("rows.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 151);  // 150 rows and the empty rest after the last
    EXPECT_EQ(lines[149], "150,First150,Last150,150 Main Street,555-150\r");
}

TEST(Export, FailedExportNamesTheFileAndLeavesTheFolderAsItWas) {
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        SixPages f;
        // No such folder, and a folder where the file should go.
        const QString missing = f.file("gone/") + format.target;
        const QString firstFile = f.file("gone/") + format.filesOfTheExport.front();
        EXPECT_NE(errorOf([&] { format.run(f.reports.listing.Prepared(), missing, {}); }).find(firstFile.toStdString()),
                  std::string::npos);
        const QString blocked = f.file(format.filesOfTheExport.front());
        ASSERT_TRUE(QDir().mkdir(blocked));
        const auto before = folderContents(f.out.path());
        const std::string error = errorOf([&] { format.run(f.reports.listing.Prepared(), f.file(format.target), {}); });
        EXPECT_EQ(error.rfind("Cannot write \"" + blocked.toStdString() + "\": ", 0), 0u) << error;
        EXPECT_EQ(folderContents(f.out.path()), before);
    }
}

// Every file the report writes replaces a link at its name instead of
// writing through it, and a file it replaces keeps its permissions.
TEST(Export, ExportsReplaceLinksAndKeepTheModeOfTheFileTheyReplace) {
    std::vector<Format> writers = formats();
    writers.push_back(
        {"prepared report", "saved.fp3", {"saved.fp3"}, [](const PreparedReport& r, const QString& p, auto&) {
             r.save(p);
             return true;
         }});
    for (const Format& format : writers) {
        SCOPED_TRACE(format.name);
        SixPages f;
        const QString written = f.file(format.filesOfTheExport.front());
        writeFile(f.file("victim"), "the user's notes");
        ASSERT_TRUE(QFile::link(f.file("victim"), written));
        ASSERT_TRUE(format.run(f.reports.listing.Prepared(), f.file(format.target), {}));
        EXPECT_FALSE(QFileInfo(written).isSymLink());
        EXPECT_EQ(folderContents(f.out.path())[QStringLiteral("victim")], "the user's notes");

        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        ASSERT_TRUE(QFile::setPermissions(written, ownerOnly));
        ASSERT_TRUE(format.run(f.reports.listing.Prepared(), f.file(format.target), {}));
        EXPECT_EQ(QFile::permissions(written) & ~(QFile::ReadUser | QFile::WriteUser), ownerOnly);
    }
}

// A print cancelled after two pages sends no page after those; printing
// to a PDF file shows what the printer got.
TEST(Export, CancelledPrintSendsNoFurtherPage) {
    SixPages f;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(f.file("printed.pdf"));
    int calls = 0;
    printReport(f.reports.listing.Prepared(), printer, [&](int done, int) {
        ++calls;
        return done < 2;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_LE(pdfPageCount(f.file("printed.pdf")), 2);

    QPrinter whole(QPrinter::HighResolution);
    whole.setOutputFormat(QPrinter::PdfFormat);
    whole.setOutputFileName(f.file("whole.pdf"));
    printReport(f.reports.listing.Prepared(), whole);
    EXPECT_EQ(pdfPageCount(f.file("whole.pdf")), 6);
}

// The user's way: Export > PDF file in the preview, a file name given, then
// Cancel in the progress box, which carries the application's title.
TEST(Export, PreviewShowsProgressAndCancelKeepsTheOldFile) {
    BigListing listing;
    // Long enough for the box to show, though nothing now slows the export.
    PreparedReport pages = listing.pages(listing.pageCount(), 10);
    const auto preview = listing.preview(pages);
    QTemporaryDir out;
    const QString target = out.filePath("listing.pdf");
    writeFile(target, "the listing of last week");
    const auto before = folderContents(out.path());

    QString caption;
    QString label;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* files = qobject_cast<QFileDialog*>(w)) {
                answerFileDialog(files, out.path(), "listing.pdf");
            } else if (auto* box = qobject_cast<QProgressDialog*>(w)) {
                caption = box->windowTitle();
                label = box->labelText();
                box->cancel();
            } else if (auto* message = qobject_cast<QMessageBox*>(w)) {
                ADD_FAILURE() << "a message: " << message->text().toStdString();
                message->done(0);
            }
        }
    });
    user.start(20);
    preview->action("exportPdf")->trigger();
    user.stop();
    ASSERT_FALSE(caption.isEmpty()) << "the export ended before it could be cancelled";
    EXPECT_EQ(caption, MessageCaption());
    EXPECT_TRUE(label.contains("PDF")) << label.toStdString();
    EXPECT_EQ(folderContents(out.path()), before);
}

// The preview's exports render, write and close their files beside the
// window thread: held in one of its own event handlers from the moment the
// export began, the window thread still sees the whole file put in place.
TEST(Export, PreviewExportsFinishWhileTheWindowThreadIsHeld) {
    BigListing listing;
    struct Case {
        const char* action;
        QString name;      // typed in the file dialog
        QString lastFile;  // in place once the export has ended
        PreparedReport pages;
    };
    // Each far longer than the window thread may wait for its turn on a
    // busy machine, so the hold begins while the export runs.
    const std::vector<Case> cases = {
        {"exportPdf", "listing.pdf", "listing.pdf", listing.pages(listing.pageCount(), 2)},
        {"exportPng", "listing.png", "listing_8.png", listing.pages(8)},
        {"exportCsv", "listing.csv", "listing.csv", listing.pages(listing.pageCount(), 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        PreparedReport pages = c.pages;
        const auto preview = listing.preview(pages);
        QTemporaryDir out;
        auto ended = [&] { return QDir(out.path()).exists(c.lastFile); };

        bool answered = false, held = false, heldBeforeTheEnd = false, endedWhileHeld = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (QFileDialog* files = visibleFileDialog()) {
                answered = true;
                return answerFileDialog(files, out.path(), c.name);
            }
            // The export begins once the dialog is gone.
            if (held || !answered || preview->findChild<QFileDialog*>()) return;
            held = true;
            heldBeforeTheEnd = !ended();
            // Not a time goal: only how long a broken build may keep the test.
            const QDeadlineTimer giveUp(std::chrono::seconds(240));  // a sanitizer build is slow
            while (!ended() && !giveUp.hasExpired()) QThread::msleep(5);
            endedWhileHeld = ended();
        });
        user.start(0);
        preview->action(c.action)->trigger();
        user.stop();
        ASSERT_TRUE(held) << "the export never began";
        ASSERT_TRUE(heldBeforeTheEnd) << "the export ended before the window thread could be held";
        EXPECT_TRUE(endedWhileHeld) << "the export waited for the window thread";
        EXPECT_TRUE(ended());
    }
}

// The end of an export is told in the status bar, which screen readers
// read out when its text changes; a dismissed file dialog tells nothing.
TEST(Export, PreviewTellsScreenReadersWhereTheExportWent) {
    SixPages f;
    PreparedReport pages = f.reports.listing.Prepared();
    struct Case {
        const char* action;
        QString name;  // typed in the file dialog; empty: the dialog is cancelled
        QString told;
    };
    for (const Case& c :
         {Case{"quickExport", "contacts.pdf", "Saved 6 pages to contacts.pdf"},
          Case{"exportCsv", "contacts.csv", "Saved 6 pages to contacts.csv"}, Case{"exportPng", "", ""}}) {
        SCOPED_TRACE(c.action);
        ReportPreview preview(nullptr, pages, f.reports.listing.Template().page, nullptr,
                              PreviewSettingsKey::fromRegistryKey("\\Software\\Report Tests"));
        preview.show();
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (QFileDialog* files = visibleFileDialog())
                c.name.isEmpty() ? files->reject() : answerFileDialog(files, f.out.path(), c.name);
        });
        user.start(0);
        preview.action(c.action)->trigger();
        user.stop();
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(preview.findChild<QStatusBar*>("status"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->role(), QAccessible::StatusBar);
        EXPECT_EQ(status->text(QAccessible::Name).toStdString(), c.told.toStdString());
    }
    // Counts are grouped, so a reader says "thirty-eight thousand", not digit by digit.
    for (const auto& [count, told] :
         {std::pair{38462, "Saved 38,462 pages to contacts.pdf"}, std::pair{1, "Saved 1 page to contacts.pdf"}})
        EXPECT_EQ(savedMessage(count, f.file("contacts.pdf")).toStdString(), told);
}

}  // namespace
