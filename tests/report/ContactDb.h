#pragma once
// A real contact database in a temporary folder, opened the way the contact
// book opens it, plus the two report templates wired as the main window does.
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <optional>
#include <string>
#include <vector>

#include "TADOConnection.h"
#include "TADOTable.h"
#include "TDataSource.h"
#include "TfrxReport.h"

struct Contact {
    std::optional<std::string> firstname, lastname, address, phone;
};

// Contacts "First<i>", "Last<i>", "<i> Main Street", "555-<i>" for i = 1..n.
std::vector<Contact> numberedContacts(int n);

class ContactDb {
public:
    explicit ContactDb(const std::vector<Contact>& rows);
    QString dir() const { return tmp_.path(); }
    QString file(const QString& name) const { return tmp_.filePath(name); }

    TADOConnection connection{"ADOConnection1"};
    TADOTable table{"ADOTable1"};
    TDataSource source{"DataSource1"};
    TfrxDBDataset dataset{"frxDBDataset1"};

private:
    QTemporaryDir tmp_;
};

QString templatePath(const QString& name);  // the checked-in template file

// The listing and the single-record sheet bound as the main window binds them.
struct ContactReports {
    explicit ContactReports(ContactDb& db);
    TfrxReport listing{nullptr, "frxReport1"};
    TfrxReport single{nullptr, "frxReport2"};
};
