#pragma once
// Contacts between a contact file and the open contact table: what the
// command line and a file dropped on the window share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ContactRecord.h"
#include "StorageGateway.h"
#include "VCardWriter.h"

class TADOTable;

// Contacts read from files, ready to store: rows of the contact table (the
// ID left to the database, then first name, last name, address and phone)
// and beside each its card (UID, then the card's text; both empty from CSV).
struct ContactImport {
    RowBatch rows = RowBatch(5);
    RowBatch cards = RowBatch(2);
    ReadSummary summary;
};

// Reads a whole file into `into`; keepReading() is asked every few thousand
// contacts, and false stops the reading (false then, contacts partly read).
// Throws EDatabaseError naming the file (and the line).
bool appendContactsToImport(const std::string& path, ContactImport& into, const std::function<bool()>& keepReading);

// What storing an import will do: contacts whose card's UID the table knows
// update them (or are unchanged), the rest are new, but for a contact with
// no UID that equals one already there in all four fields, and a second
// card with a UID already met, which are skipped.
struct ImportPlan {
    struct Update {
        std::int64_t id = 0;
        RowValues values;  // as the table's rows: ID, then the four fields
        RowAttachment card;
        RowValues before;                         // the row as it is now
        std::optional<RowAttachment> cardBefore;  // nullopt: no stored card
    };
    RowBatch newRows = RowBatch(5);
    RowBatch newCards = RowBatch(3);  // as attachmentBatch makes them
    std::vector<Update> updates;
    std::size_t unchanged = 0, skipped = 0;
};
// nowMs: the time the stored cards are written (ms since 1970, UTC). When
// every contact read is new, the import's rows move into the plan.
ImportPlan planImport(TADOTable& table, ContactImport& import, std::int64_t nowMs);

// What an import did, by row ID, so that it can be taken back as one step.
struct ImportOutcome {
    struct Updated {
        std::int64_t id = 0;
        RowValues before, after;                  // the row's fields: the ID, then the four
        std::optional<RowAttachment> cardBefore;  // nullopt: the contact had no stored card
    };
    std::vector<std::int64_t> added;
    std::vector<Updated> updated;
    std::size_t unchanged = 0, skipped = 0;
};

// Stores the plan: the new contacts with their cards in one transaction,
// then the updates. progress(stored) as TADOTable::InsertRecords asks it;
// nullopt when it was cancelled (nothing stored).
std::optional<ImportOutcome> storeImport(TADOTable& table, const ImportPlan& plan,
                                         const StorageGateway::InsertProgress& progress);

// "3 new, 1 updated, 2 unchanged, 0 skipped"
std::string importCounts(std::size_t added, std::size_t updated, std::size_t unchanged, std::size_t skipped);

struct ExportSummary {
    std::size_t contacts = 0;
    std::size_t replaced = 0;     // characters no reader takes, written as U+FFFD
    std::size_t unreadCards = 0;  // stored cards that could not be read: written from their fields
};

// Writes the table's visible rows to the file, as its ending says, row by
// row as they are walked. A failed export leaves what was there; throws
// EDatabaseError naming the file and the reason.
ExportSummary exportContacts(const std::string& path, TADOTable& table, VCardVersion version);
