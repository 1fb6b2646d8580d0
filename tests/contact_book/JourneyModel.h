#pragma once
// What the contact book should show and store after each user step, worked
// out independently of the program: the rows of the file, the search in
// force, the visible rows and the current one.
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

using Field = std::optional<QByteArray>;  // stored bytes; nullopt is Null
using Fields = std::array<Field, 4>;      // firstname, lastname, address, phone

struct ModelRow {
    qint64 id = 0;
    Fields fields;
};

class JourneyModel {
public:
    // Rows as read from the file; the program opens with no search.
    void start(const QList<ModelRow>& fileRows, qint64 lastId);

    // One change of the search box's text. False when the program must
    // refuse it (a wildcard inside the text); nothing changes then.
    bool searchChanged(const QString& text);

    void moveTo(int index);
    void insert(const Fields& fields);
    // Boxes the user changed hold new text; the others keep their bytes.
    void edit(const std::array<std::optional<QString>, 4>& changed);
    void removeCurrent();

    const QList<ModelRow>& rows() const { return rows_; }
    const QList<qint64>& view() const { return view_; }
    int current() const { return current_; }
    const ModelRow* currentRow() const;
    const ModelRow& row(qint64 id) const;

    // The text a view shows for a stored field (Null reads as empty).
    static QString shown(const Field& field);

private:
    bool matches(const ModelRow& row) const;
    void refilter();

    QList<ModelRow> rows_;  // by ID, as in the file
    QList<qint64> view_;
    int current_ = -1;
    QString needle_;        // folded text searched for; null: no search
    QString acceptedText_;  // the search box text last accepted
    qint64 lastId_ = 0;
};
