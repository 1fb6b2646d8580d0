/*
 * Predicts rows, view and current position with plain lists, without asking the program. The view
 * is a list of IDs into the stored rows; an accepted search rebuilds it and goes to the first
 * match. Insert, edit and delete adjust it in place and do not filter again, so a new or edited
 * row stays visible even if it fails the search.
 */
#include "JourneyModel.h"

#include <algorithm>
#include <stdexcept>

namespace {
bool isWildcard(QChar c) { return c == u'%' || c == u'*'; }
}  // namespace

void JourneyModel::start(const QList<ModelRow>& fileRows, qint64 lastId) {
    rows_ = fileRows;
    lastId_ = lastId;
    needle_ = QString();
    acceptedText_.clear();
    refilter();
}

// The box's text lands between two '%' of a LIKE pattern; a run of
// wildcards may open and close the pattern, nowhere else.
bool JourneyModel::searchChanged(const QString& text) {
    // The accepted text again changes nothing, so the current row stays. This also covers going
    // back after a refused text.
    if (text == acceptedText_) return true;
    if (text.isEmpty()) {
        needle_ = QString();
    } else {
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isWildcard(text[begin])) ++begin;
        while (end > begin && isWildcard(text[end - 1])) --end;
        const QString core = text.mid(begin, end - begin);
        if (core.contains(u'%') || core.contains(u'*')) return false;
        needle_ = core.toCaseFolded();
        // A null needle means no search. Text made only of wildcards, such as "%%", needs an empty
        // one, which leaves out rows whose fields are all Null.
        if (needle_.isNull()) needle_ = QStringLiteral("");
    }
    acceptedText_ = text;
    refilter();
    return true;
}

void JourneyModel::moveTo(int index) {
    if (!view_.isEmpty()) current_ = std::clamp(index, 0, int(view_.size()) - 1);
}

void JourneyModel::insert(const Fields& fields) {
    rows_.append({++lastId_, fields});
    view_.append(lastId_);
    current_ = int(view_.size()) - 1;
}

void JourneyModel::edit(const std::array<std::optional<QString>, 4>& changed) {
    // Needs a current row; on an empty view the index would be -1.
    const qint64 id = view_.at(current_);
    for (ModelRow& r : rows_) {
        if (r.id != id) continue;
        for (int f = 0; f < 4; ++f) {
            if (changed[f]) r.fields[f] = changed[f]->toUtf8();
        }
    }
}

void JourneyModel::removeCurrent() {
    const qint64 id = view_.at(current_);
    rows_.removeIf([id](const ModelRow& r) { return r.id == id; });
    view_.removeAt(current_);
    // The following row moves up into the gap. Deleting index 2 of 3 gives min(2, 1) = 1, the new
    // last row.
    current_ = view_.isEmpty() ? -1 : std::min(current_, int(view_.size()) - 1);
}

const ModelRow* JourneyModel::currentRow() const { return current_ < 0 ? nullptr : &row(view_.at(current_)); }

const ModelRow& JourneyModel::row(qint64 id) const {
    for (const ModelRow& r : rows_) {
        if (r.id == id) return r;
    }
    throw std::logic_error("the model lost a visible row");
}

QString JourneyModel::shown(const Field& field) { return field ? QString::fromUtf8(*field) : QString(); }

bool JourneyModel::matches(const ModelRow& row) const {
    if (needle_.isNull()) return true;
    for (const Field& f : row.fields) {
        // Null satisfies no LIKE, not even one with an empty core.
        if (f && (needle_.isEmpty() || shown(f).toCaseFolded().contains(needle_))) return true;
    }
    return false;
}

void JourneyModel::refilter() {
    view_.clear();
    for (const ModelRow& r : rows_) {
        if (matches(r)) view_.append(r.id);
    }
    current_ = view_.isEmpty() ? -1 : 0;
}
