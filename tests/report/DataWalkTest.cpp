// How the reports walk the shared contact table: only visible rows, in table
// order, leaving the cursor where the single-record sheet then reads it.
#include <gtest/gtest.h>

#include <QFile>

#include "ContactDb.h"
#include "DataError.h"
#include "PageRenderer.h"
#include "PreparedReport.h"
#include "TDBGrid.h"
#include "TField.h"

namespace {

// The data rows of a prepared listing, one list of cell texts per row.
std::vector<QStringList> dataRows(const PreparedReport& r) {
    std::vector<QStringList> rows;
    // Lives outside the page loop, so a row is recognised by its number alone, wherever its items
    // are drawn. Items numbered -1, 0, 0, 1 give two lists, one of two cells and one of one cell.
    int current = -1;
    for (const PreparedPage& p : r.pages)
        for (const DrawItem& i : p.items) {
            // A negative number marks an item that belongs to no data row, such as a heading or
            // the page number.
            if (i.dataRow < 0) continue;
            if (i.dataRow != current) rows.emplace_back(), current = i.dataRow;
            rows.back() << i.text;
        }
    return rows;
}

// Texts of the single-record sheet in print order.
QStringList sheetTexts(const PreparedReport& r) {
    QStringList texts;
    // at(0) throws if the report has no page, so a missing sheet fails the test instead of reading
    // past the end.
    for (const DrawItem& i : r.pages.at(0).items) texts << i.text;
    return texts;
}

// The position in this list plus one is the ID in the database, which the tests rely on to get
// from an ID back to a person. Eve has only a first name, so her row covers NULL in the other
// three columns.
const std::vector<Contact> kPeople = {
    {"Anna", "Berg", "Elm Road 1", "111"},
    {"Boris", "Kahn", "Oak Lane 2", "222"},
    {"Clara", "Moss", "Pine Way 3", "333"},
    {"Dmitri", "Nash", "Ash Court 4", "444"},
    {"Eve", std::nullopt, std::nullopt, std::nullopt},
};

TEST(ListingWalk, PrintsOnlyVisibleRowsInTableOrderAndLeavesTheLastCurrent) {
    struct Case {
        const char* filter;
        std::vector<int> ids;  // visible rows, by ID
    };
    // The second filter finds Anna only through her last name, Berg, and leaves out Eve, who has
    // no r in her first name and no last name at all. The third keeps Kahn and Nash, IDs 2 and 4,
    // so the visible rows are not neighbours in the table.
    const Case cases[] = {
        {"", {1, 2, 3, 4, 5}},
        {"(firstname LIKE '%r%') OR (lastname LIKE '%r%')", {1, 2, 3, 4}},
        {"lastname LIKE '%a%'", {2, 4}},
        {"phone = '333'", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // A new database for each case, so neither the filter nor the cursor of the case before
        // carries over.
        ContactDb db(kPeople);
        db.table.setFilter(c.filter);
        ContactReports reports(db);
        ASSERT_TRUE(reports.listing.PrepareReport());
        const auto rows = dataRows(reports.listing.Prepared());
        ASSERT_EQ(rows.size(), c.ids.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Contact& p = kPeople[size_t(c.ids[i] - 1)];
            // A NULL column is expected to print as an empty cell, so even Eve's row has five
            // texts.
            const QStringList want = {QString::number(c.ids[i]), QString::fromStdString(p.firstname.value_or("")),
                                      QString::fromStdString(p.lastname.value_or("")),
                                      QString::fromStdString(p.address.value_or("")),
                                      QString::fromStdString(p.phone.value_or(""))};
            EXPECT_EQ(rows[i], want);
        }
        // The walk must stop on the last row and not run past it, because the sheet prepared next
        // takes its values from the current row.
        EXPECT_EQ(db.table.CurrentIndex(), db.table.RecordCount() - 1);

        // The sheet printed next shows that last visible row.
        ASSERT_TRUE(reports.single.PrepareReport());
        const QStringList sheet = sheetTexts(reports.single.Prepared());
        EXPECT_TRUE(sheet.contains(QString::number(c.ids.back()))) << sheet.join('|').toStdString();
        EXPECT_TRUE(sheet.contains(QString::fromStdString(*kPeople[size_t(c.ids.back() - 1)].firstname)));
    }
}

TEST(ListingWalk, WithNoVisibleRowPrintsNoRowsAndSheetShowsZeroAndEmptyTexts) {
    ContactDb db(kPeople);
    db.table.setFilter("firstname = 'Nobody'");
    ContactReports reports(db);
    ASSERT_TRUE(reports.listing.PrepareReport());
    EXPECT_TRUE(dataRows(reports.listing.Prepared()).empty());
    EXPECT_EQ(reports.listing.Prepared().pages.size(), 1u);
    // With no visible row there is no current one, which the index shows as -1. The sheet below is
    // still prepared in that state.
    EXPECT_EQ(db.table.CurrentIndex(), -1);

    ASSERT_TRUE(reports.single.PrepareReport());
    const QStringList sheet = sheetTexts(reports.single.Prepared());
    // Labels and values alternate in print order. Without a current row the ID reads as 0 and the
    // four text fields as empty.
    const QStringList want = {"Single Record", "ID", "0",     "First Name", "",          "Last Name", "",
                              "Address",       "",   "Phone", "",           "Page No. 1"};
    EXPECT_EQ(sheet, want);
}

TEST(ListingWalk, CsvExportHoldsTheDataRows) {
    // Each awkward cell needs quoting for a different reason: a comma, a quote, a lone CR and a
    // lone LF. The quote is also doubled in the output, while the CR and LF inside cells stay as
    // they are and only the rows end in CR LF.
    ContactDb db({{"Ann, Jr.", "O\"Neil", "x", "1"}, {"Bo", "Li", "y", "2"}, {"Cy", "a\rb", "c\nd", "3"}});
    ContactReports reports(db);
    ASSERT_TRUE(reports.listing.PrepareReport());
    const QString path = db.file("rows.csv");
    exportCsv(reports.listing.Prepared(), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              QByteArray("1,\"Ann, Jr.\",\"O\"\"Neil\",x,1\r\n2,Bo,Li,y,2\r\n3,Cy,\"a\rb\",\"c\nd\",3\r\n"));
}

TEST(ListingWalk, UnknownFieldFailsWithClearMessageAndNoPages) {
    ContactDb db(kPeople);
    QFile in(templatePath("frxReport1.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The template is JSON, so the quotes around a field name inside a text are stored with a
    // backslash. Searching for them too changes the field reference and leaves any plain "phone"
    // alone.
    QByteArray json = in.readAll().replace("\\\"phone\\\"", "\\\"mobile\\\"");
    const QString path = db.file("broken.json");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(json);
    // Closing flushes the text to disk before the report loads the file.
    out.close();
    TfrxReport report(nullptr, "frxReport1");
    report.LoadFromFile(path);
    report.setDataset(&db.dataset);
    try {
        report.PrepareReport();
        // Reached only if preparing raised nothing; FAIL then leaves the test at once.
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("mobile"), std::string::npos) << e.what();
    }
}

}  // namespace

// A grid bound to the table hears of the listing's walk once, at its end, and
// then shows the last row as current, as the table has it.
TEST(ListingWalk, BoundGridHearsOfTheWalkOnceAndEndsOnTheLastRow) {
    ContactDb db(numberedContacts(300));
    ContactReports reports(db);
    TDBGrid grid;
    grid.setColumns({{QStringLiteral("firstname"), QStringLiteral("First name"), 100}});
    grid.setDataSource(&db.source);
    grid.resize(400, 300);
    grid.show();
    int heard = 0;
    // Subscribed after the grid is bound and shown, so events from that setup are not counted. The
    // 300 rows of the walk must then add a single event, not one each.
    const Subscription listening = db.source.subscribe([&](DataEvent, int) { ++heard; });

    ASSERT_TRUE(reports.listing.PrepareReport());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(db.table.CurrentIndex(), 299);
    EXPECT_EQ(grid.currentIndex().row(), 299);
    EXPECT_EQ(dataRows(reports.listing.Prepared()).size(), 300u);
}
