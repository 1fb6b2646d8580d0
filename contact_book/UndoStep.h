#pragma once
// One change of the contacts made in the main window, kept so that it can
// be taken back and made again: every contact it touched, as it was before
// and after, with its card. Taking it back is a change like any other: a
// contact someone else changed or deleted since is never overwritten.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "ContactTransfer.h"
#include "StorageGateway.h"

class TADOTable;

// A contact on one side of a change.
struct ContactSide {
    std::optional<RowValues> values;    // the row in field order; nullopt: not there on this side
    std::optional<RowAttachment> card;  // nullopt: none known (read again when the row goes)
};

struct TouchedContact {
    std::int64_t id = 0;
    ContactSide before, after;
};

// The card of the row with this ID, where the table keeps cards.
std::optional<RowAttachment> cardOf(TADOTable& table, std::int64_t id);
// The row with this ID as now stored, and its card.
ContactSide contactNow(TADOTable& table, std::int64_t id);

class UndoStep {
public:
    // After a dialog stored the contact: what it was before (nothing for an
    // insert) and what it is now.
    static UndoStep inserted(TADOTable& table, std::int64_t id);
    static UndoStep edited(TADOTable& table, std::int64_t id, ContactSide before);
    static UndoStep deleted(TADOTable& table, std::int64_t id, ContactSide before);
    // After an import of `source` (the file names shown); empty when it changed nothing.
    static std::optional<UndoStep> imported(TADOTable& table, const ImportOutcome& outcome, const QString& source);

    // Puts every contact back as it was before, or as it was after. Throws
    // EDatabaseError, having changed nothing, when one of them is no longer
    // what the change left (and for any failed write). False: cancelled.
    bool undo(TADOTable& table) { return turn(table, true); }
    bool redo(TADOTable& table) { return turn(table, false); }

    // What the status bar says once it was done (or made again), and once it was taken back.
    const QString& doneText() const { return done_; }
    const QString& undoneText() const { return undone_; }

private:
    UndoStep(std::vector<TouchedContact> contacts, QString done, QString undone);
    bool turn(TADOTable& table, bool back);
    // Stores the contacts that come in on this side, as they were (with
    // their IDs where nobody took them meanwhile); false: cancelled.
    bool bringIn(TADOTable& table, const std::vector<TouchedContact*>& arriving, bool back);

    // An import's new contacts, until it is first taken back: their IDs and
    // a print of each row as stored (a million rows would otherwise be
    // held twice, here and in the table).
    void takeInAdded(TADOTable& table);

    std::vector<TouchedContact> contacts_;
    std::vector<std::int64_t> addedIds_;
    std::vector<std::size_t> addedPrints_;
    QString done_, undone_;
};
