/*
 * Writes the given contacts into a new SQLite file in a temporary folder, opens it through the
 * connection and table classes, and sets up two reports over it. The file is complete and closed
 * before the connection opens it; table, source and dataset are then linked on top. The reports
 * keep pointers into that database object, so it must outlive them. The listing is bound to the
 * dataset, while the single sheet's handler asks the table itself for field values.
 */
#include "ContactDb.h"

#include <sqlite3.h>

#include <stdexcept>

#include "TField.h"

namespace {

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void writeDatabase(const std::string& path, const std::vector<Contact>& rows) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // This BEGIN stays open until the COMMIT below, so thousands of inserts share one transaction
    // instead of each being committed alone. The inserts name no ID, so the first contact gets 1,
    // the second 2 and so on.
    check(sqlite3_exec(db,
                       "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, lastname TEXT,"
                       " address TEXT, phone TEXT); BEGIN;",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO Table1(firstname, lastname, address, phone) VALUES(?, ?, ?, ?)", -1,
                             &insert, nullptr),
          db);
    for (const Contact& c : rows) {
        int i = 1;
        for (const auto* v : {&c.firstname, &c.lastname, &c.address, &c.phone}) {
            // An empty optional is stored as NULL, not as an empty string.
            if (*v)
                sqlite3_bind_text(insert, i, (*v)->c_str(), int((*v)->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, i);
            ++i;
        }
        check(sqlite3_step(insert), db);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has a live statement.
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

}  // namespace

std::vector<Contact> numberedContacts(int n) {
    std::vector<Contact> rows;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        rows.push_back({"First" + k, "Last" + k, k + " Main Street", "555-" + k});
    }
    return rows;
}

ContactDb::ContactDb(const std::vector<Contact>& rows) {
    const std::string path = tmp_.filePath("Database1.mdb").toStdString();
    writeDatabase(path, rows);
    connection.setConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
                                   ";Persist Security Info=False");
    connection.setLoginPrompt(false);
    connection.Open();
    table.setConnection(&connection);
    table.setTableName("Table1");
    table.setFiltered(true);
    table.Open();
    source.setDataSet(&table);
    dataset.setDataSource(&source);
}

QString templatePath(const QString& name) { return QStringLiteral(REPORT_TEMPLATE_DIR "/") + name; }

ContactReports::ContactReports(ContactDb& db) {
    listing.LoadFromFile(templatePath("frxReport1.json"));
    listing.setDataset(&db.dataset);
    single.LoadFromFile(templatePath("frxReport2.json"));
    TADOTable* table = &db.table;
    // What the main window's value handler does.
    single.OnGetValue = [table](const QString& name, QVariant& v) {
        // Reads whichever row is current at the moment of the call. A name that matches none of
        // the five leaves the value as it was.
        if (name.compare("myid", Qt::CaseInsensitive) == 0) v = qlonglong(table->FieldByName("id").AsInteger());
        if (name.compare("myfirstname", Qt::CaseInsensitive) == 0)
            v = QString::fromStdString(table->FieldByName("firstname").AsString());
        if (name.compare("mylastname", Qt::CaseInsensitive) == 0)
            v = QString::fromStdString(table->FieldByName("lastname").AsString());
        if (name.compare("myaddress", Qt::CaseInsensitive) == 0)
            v = QString::fromStdString(table->FieldByName("address").AsString());
        if (name.compare("myphone", Qt::CaseInsensitive) == 0)
            v = QString::fromStdString(table->FieldByName("phone").AsString());
    };
}
