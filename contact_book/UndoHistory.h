#pragma once
// The main window's last changes to the contacts, for Ctrl+Z and
// Ctrl+Shift+Z (or Ctrl+Y) for as long as the window lives.
#include <QString>
#include <deque>
#include <optional>

#include "UndoStep.h"

class TADOTable;

class UndoHistory {
public:
    static constexpr std::size_t kSteps = 100;

    // A change just made: Ctrl+Z takes it back first, and what was taken
    // back before can no longer be made again. The oldest of more than
    // kSteps is forgotten.
    void record(UndoStep step);
    // Takes back the last change (or makes the last one taken back again)
    // and returns what the status bar says. Throws EDatabaseError when it
    // is refused; the step then stays where it was. nullopt: cancelled.
    std::optional<QString> undo(TADOTable& table);
    std::optional<QString> redo(TADOTable& table);
    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }

private:
    std::deque<UndoStep> done_;
    std::deque<UndoStep> undone_;
};
