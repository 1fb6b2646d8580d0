#pragma once
// Contacts between a contact file and the open contact table: what the
// command line and a file dropped on the window share.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ContactRecord.h"
#include "VCardWriter.h"
#include "StorageGateway.h"

class TADOTable;

// Rows of the contact table ready to insert: the ID left to the database
// (Null), then first name, last name, address and phone.
RowBatch newContactRows();

struct ContactImport {
    std::string file;
    RowBatch rows = newContactRows();
    ReadSummary summary;
};

// Reads a whole file; throws EDatabaseError naming it (and the line).
ContactImport readContactsToImport(const std::string& path);
// The same, appending to rows; keepReading() is asked every few thousand
// contacts, and false stops the reading: nullopt then, rows partly read.
std::optional<ReadSummary> appendContactsToImport(const std::string& path, RowBatch& rows,
                                                  const std::function<bool()>& keepReading);

// What an import did, by row ID, so that it can be taken back as one step.
struct ImportOutcome {
    struct Updated {
        std::int64_t id = 0;
        RowValues before, after;                  // the four fields with the ID first, as RowBatch rows
        std::optional<RowAttachment> cardBefore;  // nullopt: the contact had no stored card
    };
    std::vector<std::int64_t> added;
    std::vector<Updated> updated;
    std::size_t unchanged = 0, skipped = 0;
};

// How many rows have the first and last name (ignoring case) of a contact
// already in the table.
std::size_t countLikeExisting(const TADOTable& table, const RowBatch& rows);

struct ExportSummary {
    std::size_t contacts = 0;
    std::size_t replaced = 0;  // characters no reader takes, written as U+FFFD
};

// Writes the table's visible rows to the file, as its ending says, row by
// row as they are walked. A failed export leaves what was there; throws
// EDatabaseError naming the file and the reason.
ExportSummary exportContacts(const std::string& path, const TADOTable& table, VCardVersion version);
