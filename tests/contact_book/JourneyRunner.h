#pragma once
// Drives the contact book's real windows one user step at a time and, after
// each step, compares grid, current row, bound labels, search box, messages
// and the file itself (read through a connection of its own) with the model.
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

#include "JourneyModel.h"
#include "JourneySteps.h"

class ContactBookSession;

// Adds rows that were not made for the happy path: Null fields, bytes that
// are not UTF-8, a NUL, line breaks, wildcard characters, a long address.
void addAwkwardRows(const QString& databasePath);

class JourneyRunner {
public:
    // Shows the main window of a session that has just started.
    explicit JourneyRunner(ContactBookSession& session);

    // Runs the step, then checks; false on the first difference (failure()).
    bool run(const Step& step);
    const QString& failure() const { return failure_; }
    const JourneyModel& model() const { return model_; }

private:
    void search(const Step& step);
    void changeSearch(const QString& text);
    void clickRow(int row);
    void gridKey(const Step& step);
    void insert(const Step& step);
    void edit(const Step& step);
    void remove(const Step& step);
    void report(const Step& step);

    void check();
    void checkGrid();
    void checkFile();
    void checkMessages();
    void expect(bool ok, const QString& what);

    ContactBookSession& session_;
    JourneyModel model_;
    QString searchText_;                  // what the search box must hold
    std::array<QString, 4> insertBoxes_;  // what the insert dialog's boxes hold
    QStringList expectedMessages_;        // a piece of each message due
    QString failure_;
};
