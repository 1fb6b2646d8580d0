// Template files and prepared-report files: what loads, and how damaged
// files are refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ContactDb.h"
#include "DataError.h"
#include "PreparedReport.h"
#include "ReportTemplate.h"
#include "ErrorOf.h"

namespace {

// Positions in a template are held in pixels; the tests state them in millimetres.
double mm(double px) { return px / kReportPxPerMm; }

QByteArray readAll(const QString& path) {
    // A file that cannot be opened gives the same empty result as an empty one, so callers must
    // check for it.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Templates, ListingHoldsPageBandsAndTexts) {
    const ReportTemplate t = ReportTemplate::load(templatePath("frxReport1.json"));
    EXPECT_EQ(t.page.paperSize, 1);
    EXPECT_DOUBLE_EQ(t.page.printableWidthMm(), 195.9);
    EXPECT_FALSE(t.page.landscape);
    ASSERT_EQ(t.pageObjects.size(), 1u);
    const TextObject& title = t.pageObjects[0];
    EXPECT_EQ(title.text, "All records");
    EXPECT_EQ(title.font, (FontSpec{"Arial", 14, true}));
    EXPECT_EQ(title.hAlign, Qt::AlignHCenter);
    // The title is centred on the printable width: 78.45 plus half of 39 is 97.95, which is half
    // of 195.9. Pixel values in the file are rounded decimals, hence the small tolerance.
    EXPECT_NEAR(mm(title.left), 78.45, 1e-4);
    EXPECT_NEAR(mm(title.width), 39, 1e-4);
    EXPECT_NEAR(mm(t.band(BandKind::PageHeader)->height), 16, 1e-4);
    EXPECT_NEAR(mm(t.band(BandKind::MasterData)->height), 9, 1e-4);
    EXPECT_EQ(t.band(BandKind::MasterData)->dataset, "frxDBDataset1");
    // band() gives null for a kind of band the template does not hold.
    EXPECT_EQ(t.band(BandKind::ReportTitle), nullptr);
    const TextObject& phone = t.band(BandKind::MasterData)->objects.back();
    EXPECT_EQ(phone.text, "[frxDBDataset1.\"phone\"]");
    // The right edge of the last column is at 250 mm, beyond the printable 195.9 mm, and must be
    // loaded as it stands, not clipped.
    EXPECT_NEAR(mm(phone.left + phone.width), 250, 1e-4);
    const TextObject& footer = t.band(BandKind::PageFooter)->objects.at(0);
    EXPECT_EQ(footer.text, "Page No. [Page#]");
    EXPECT_EQ(footer.hAlign, Qt::AlignRight);
    EXPECT_EQ(footer.font, FontSpec{});
}

TEST(Templates, DamagedFilesAreRefusedNamingFileAndFault) {
    QTemporaryDir dir;
    const QByteArray good = readAll(templatePath("frxReport2.json"));
    ASSERT_FALSE(good.isEmpty());
    struct Case {
        const char* label;
        QByteArray content;
        const char* fault;
    };
    // Each case spoils one thing in a good template. The replacements work on a copy because
    // replace() changes the array it is called on.
    const Case cases[] = {
        {"truncated", good.left(good.size() / 2), "damaged"},
        {"not json", "<report/>", "damaged"},
        {"other format", QByteArray(good).replace("report-template", "something-else"), "not a report template"},
        {"future version", QByteArray(good).replace("\"version\": 1", "\"version\": 7"), "unsupported version"},
        {"bad band", QByteArray(good).replace("\"pageHeader\"", "\"sideBar\""), "unknown band type \"sideBar\""},
        {"bad width", QByteArray(good).replace("\"width\": 94.48819", "\"width\": \"wide\""),
         "\"width\" must be a number"},
        {"bad align", QByteArray(good).replace("\"align\": \"right\"", "\"align\": \"justify\""), "unknown alignment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A replacement that finds nothing returns the good file unchanged. This stops such a case
        // here, for example after the template's spacing or numbers were edited, and points at the
        // test data and not at the loader.
        ASSERT_NE(c.content, good);
        const QString path = dir.filePath(QString::fromLatin1(c.label) + ".json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        const std::string msg = errorOf([&] { ReportTemplate::load(path); });
        EXPECT_NE(msg.find(path.toStdString()), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.fault), std::string::npos) << msg;
    }
    // A missing file is tried through the report's own LoadFromFile, so the error must still name
    // the file when it comes by that way.
    const std::string missing = errorOf([&] { TfrxReport(nullptr, "r").LoadFromFile(dir.filePath("none.json")); });
    EXPECT_NE(missing.find("none.json"), std::string::npos) << missing;
}

TEST(PreparedFiles, SaveThenOpenGivesIdenticalPages) {
    ContactDb db(numberedContacts(30));
    ContactReports reports(db);
    ASSERT_TRUE(reports.listing.PrepareReport());
    const PreparedReport& original = reports.listing.Prepared();
    // Thirty rows are enough to run onto a second page, so the round trip covers more than one.
    ASSERT_EQ(original.pages.size(), 2u);
    const QString path = db.file("listing.rpp");
    original.save(path);
    EXPECT_EQ(PreparedReport::load(path), original);
}

TEST(PreparedFiles, DamagedFilesAreRefusedWithClearMessage) {
    ContactDb db(numberedContacts(3));
    ContactReports reports(db);
    ASSERT_TRUE(reports.listing.PrepareReport());
    const QByteArray good = reports.listing.Prepared().serialize();
    // XOR with a value other than zero changes the byte whatever it was, so the copy is sure to
    // differ from the good one in exactly that place.
    auto flipped = [&](qsizetype at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0x5a);
        return b;
    };
    struct Case {
        const char* label;
        QByteArray content;
        const char* fault;
    };
    // The expected faults also fix the order of the checks. Bytes that are no prepared report are
    // named as such, and a changed version is reported as a version, not as damage. Only then do
    // the contents count, where one changed byte, nine missing ones or a single extra one are all
    // refused.
    const Case cases[] = {
        {"empty", QByteArray(), "not a prepared report"},
        {"other file", "%PDF-1.4 hello there, this is not it", "not a prepared report"},
        {"version", flipped(11), "unsupported version"},
        {"payload byte", flipped(good.size() - 5), "damaged"},
        {"truncated", good.left(good.size() - 9), "damaged"},
        {"appended", good + "x", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = db.file(QString::fromLatin1(c.label) + ".rpp");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        const std::string msg = errorOf([&] { PreparedReport::load(path); });
        EXPECT_NE(msg.find(path.toStdString()), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.fault), std::string::npos) << msg;
    }
}

}  // namespace

// Pages past the in-memory limit go to a temporary file: every page reads
// back exactly, memory stays small, and copies do not see each other's pages.
TEST(PageStoreTest, BigReportsSpillToDiskAndReadBackExactly) {
    // Builds the same page each time for the same number, so an expected page can be made again at
    // the comparison instead of being kept. Item 5 of page 7 carries the number 705, so a mixed-up
    // page or item shows. The accented letters check that text beyond ASCII survives.
    auto pageNo = [](int p) {
        PreparedPage page{215.9, 279.4, {}};
        for (int i = 0; i < 100; ++i)
            page.items.push_back({QStringLiteral("page %1 item %2 ").arg(p).arg(i) + QString(40, QChar(u'é')),
                                  QRectF(i * 0.1, p * 0.01, 33.3, 4.5), i % 3, p * 100 + i});
        return page;
    };
    constexpr int kPages = 1500;  // about 20 MB encoded
    PageStore store;
    for (int p = 0; p < kPages; ++p) store.push_back(pageNo(p));
    ASSERT_EQ(store.size(), std::size_t(kPages));
    // The limit is 1,048,576 bytes, a small part of what was stored, so most pages cannot still be
    // in memory.
    EXPECT_LT(store.memoryBytes(), std::size_t(1) << 20);
    // Samples both ends and the middle, since early and late pages may be kept in different
    // places.
    for (int p : {0, 1, 777, kPages - 1}) EXPECT_EQ(store[std::size_t(p)], pageNo(p)) << p;
    // Both references are taken before either is compared, so reading page 4 must not overwrite or
    // free page 3.
    const PreparedPage& a = store[3];
    const PreparedPage& b = store[4];
    EXPECT_EQ(a, pageNo(3)) << "two pages may be held at once";
    EXPECT_EQ(b, pageNo(4));

    // Copy and original each add a different page at the same index, 1500. If they shared their
    // storage for new pages, one of the two back() checks would see the other's page.
    PageStore copy = store;
    copy.push_back(pageNo(-1));
    store.push_back(pageNo(-2));
    EXPECT_EQ(copy.back(), pageNo(-1));
    EXPECT_EQ(store.back(), pageNo(-2));
    EXPECT_EQ(copy[10], pageNo(10));
    // Emptying the original must not take pages from the copy, which keeps its 1500 and the one
    // added.
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(copy.size(), std::size_t(kPages + 1));
}
