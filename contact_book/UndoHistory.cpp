#include "UndoHistory.h"

#include <QObject>

void UndoHistory::record(UndoStep step) {
    undone_.clear();
    done_.push_back(std::move(step));
    if (done_.size() > kSteps) done_.pop_front();
}

std::optional<QString> UndoHistory::undo(TADOTable& table) {
    if (done_.empty()) return QObject::tr("Nothing to undo.");
    if (!done_.back().undo(table)) return std::nullopt;
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return undone_.back().undoneText();
}

std::optional<QString> UndoHistory::redo(TADOTable& table) {
    if (undone_.empty()) return QObject::tr("Nothing to redo.");
    if (!undone_.back().redo(table)) return std::nullopt;
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return done_.back().doneText();
}
