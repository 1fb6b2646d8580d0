// The grid and a data-bound label over a contact whose address holds ten
// megabytes: the median time of painting the grid with that row on screen,
// and of the label taking the row as current. Both should cost what a
// short field costs, since views are handed only what fits.
//   bench_field [megabytes]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ContactTable.h"
#include "TDBGrid.h"
#include "TDBText.h"
#include "TDataSource.h"

namespace {

void writeContacts(const std::string& file, std::size_t hugeBytes) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, lastname TEXT,"
                 " address TEXT, phone TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Table1(firstname, lastname, address, phone) VALUES('First', 'Last', ?, '555')",
                       -1, &insert, nullptr);
    const std::string huge(hugeBytes, 'x');
    for (int i = 0; i < 30; ++i) {
        const std::string address = i == 1 ? huge : std::to_string(i) + " Main Street";
        sqlite3_bind_text(insert, 1, address.c_str(), static_cast<int>(address.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

template <typename Work>
double medianMs(Work work) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        work(i);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 10;
    QTemporaryDir dir;
    const std::string file = dir.filePath("Database1.mdb").toStdString();
    writeContacts(file, static_cast<std::size_t>(megabytes) << 20);
    bench::ContactTable contacts(file);
    TDataSource source;
    source.setDataSet(&contacts.table);

    TDBGrid grid;
    grid.setColumns({{"firstname", "First name", 150},
                     {"lastname", "Last name", 150},
                     {"address", "Address", 300},
                     {"phone", "Phone", 100}});
    grid.setDataSource(&source);
    grid.resize(800, 300);
    grid.show();
    const double paintMs = medianMs([&](int) { grid.grab(); });

    TDBText label;
    label.setDataField("address");
    label.setDataSource(&source);
    label.resize(300, 17);
    const double labelMs = medianMs([&](int i) {
        contacts.table.MoveTo(i % 2 == 0 ? 1 : 0);
        label.grab();
    });
    std::printf("field_megabytes=%ld field_grid_paint_ms=%.1f field_label_ms=%.1f\n", megabytes, paintMs, labelMs);
}
