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
#include "data/StorageGateway.h"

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

// How many rows have the first and last name (ignoring case) of a contact
// already in the table.
std::size_t countLikeExisting(const TADOTable& table, const RowBatch& rows);

// The file's text for the table's visible rows, by the file's ending.
std::string exportText(const std::string& path, const TADOTable& table, VCardVersion version);
// Writes beside the file and then renames, so a failed export leaves what was there.
void writeWholeFile(const std::string& path, const std::string& text);
