#pragma once
// The contact table opened as the program opens it: Table1 on a connection
// of its own, filtered, refusing a table without the five fields the windows
// need. Tests that look at other tables or damaged ones say what differs.
#include <string>

#include "TADOConnection.h"
#include "TADOTable.h"

struct ContactTable {
    struct Options {
        int busyTimeoutMs = 0;  // 0: the connection's own
        bool requireFields = true;
        bool open = true;              // false: call open() when the test is ready
        const char* attachments = "";  // the table of attachments beside Table1
    };

    explicit ContactTable(const std::string& connectionString) : ContactTable(connectionString, Options{}) {}
    ContactTable(const std::string& connectionString, Options options) {
        connection.setConnectionString(connectionString);
        if (options.busyTimeoutMs > 0) connection.setBusyTimeoutMs(options.busyTimeoutMs);
        table.setConnection(&connection);
        table.setTableName("Table1");
        table.setAttachmentTable(options.attachments);
        if (options.requireFields) table.setRequiredFields({"ID", "firstname", "lastname", "address", "phone"});
        table.setFiltered(true);
        if (options.open) open();
    }
    ContactTable(const ContactTable&) = delete;
    ContactTable& operator=(const ContactTable&) = delete;

    void open() {
        connection.Open();
        table.Open();
    }

    // Declared in this order so the table goes before its connection.
    TADOConnection connection;
    TADOTable table;
};
