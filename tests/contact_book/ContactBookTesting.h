#pragma once
// Shared fixtures for the contact book's window tests: a real database file
// in a temporary folder that is also the working directory, the five windows
// built as the program builds them, and a sink that records message boxes.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QTest>

#include "Messages.h"
#include "TApplication.h"

struct sqlite3;

struct Contact {
    QString firstname, lastname, address, phone;
};

// A small set of contacts with the awkward cases: quotes, non-ASCII letters
// in both cases, and one row whose four texts are empty. IDs run 1..6.
QList<Contact> sampleContacts();

// Creates Database1-style file `path` with Table1 holding `rows` (IDs from 1).
void createDatabase(const QString& path, const QList<Contact>& rows);
// Every row as {ID, firstname, lastname, address, phone}; Null reads as "".
QList<QStringList> readRows(const QString& path);
// Every row's stored bytes exactly, {ID, firstname, lastname, address,
// phone}, ordered by ID; Null is a null QByteArray, empty text an empty one.
QList<QList<QByteArray>> readRawRows(const QString& path);
QByteArray fileBytes(const QString& path);
// Runs one SQL statement on the file through a connection of its own.
void execSql(const QString& path, const QString& sql);

// Another connection holding an exclusive lock on the file while it lives.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const QString& path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    sqlite3* db_ = nullptr;
};

struct RecordedMessage {
    MessageKind kind;
    QString caption;
    QString text;
};

class RecordingSink : public MessageSink {
public:
    void show(MessageKind kind, const QString& caption, const QString& text) override;
    // Questions are recorded and answered with `answer`.
    bool ask(const QString& caption, const QString& text) override;
    bool answer = false;
    QList<RecordedMessage> messages;
    QStringList texts(MessageKind kind) const;
};

// One run of the contact book: temporary working folder (with or without a
// database), its own settings file (the developer's own never leaks in),
// recorded message boxes, and the five windows. Restores the
// working folder and the message boxes when it ends.
class ContactBookSession {
public:
    // Jet: the sample contacts in a Jet 4 file made by the test writer.
    // Big: the sample contacts and then kBigRows - 6 more ("First7",
    // "Last7", ...), enough for the table to finish reading in the background.
    // BigDamaged: Big with the record of ID 59000 damaged, far from the
    // file's start: it opens, and the read fails when it reaches that row.
    enum class Data { Sample, Empty, Missing, WithoutPhone, Jet, Big, BigDamaged };
    static constexpr int kBigRows = 60000;
    explicit ContactBookSession(Data data = Data::Sample);
    // No file: the user's settings name this connection string instead.
    explicit ContactBookSession(const QString& connectionString);
    ~ContactBookSession();
    ContactBookSession(const ContactBookSession&) = delete;
    ContactBookSession& operator=(const ContactBookSession&) = delete;

    QString databasePath() const;
    RecordingSink sink;

private:
    void start(Data data, const QString& connectionString);
    QTemporaryDir dir_;
    QString previousDir_;
    MessageSink* previousSink_ = nullptr;
};

// Keeps a big table's rows from arriving until let in, so a wait lasts as
// long as the test says on any machine: the end of the read is held back,
// and every wait sees the rows only once they are let in. Counts the waits.
// Connections opened while it lives wait through it.
class WaitServiceInstall;

class RowGate {
public:
    RowGate();
    ~RowGate();
    RowGate(const RowGate&) = delete;
    RowGate& operator=(const RowGate&) = delete;
    // Lets the held ends of reads through, as the event loop would have.
    void release();
    bool open = false;
    int waits = 0;

private:
    class Waits;
    std::mutex mutex_;
    std::vector<std::function<void()>> held_;
    std::unique_ptr<WaitServiceInstall> installed_;
};

// IDs of the visible rows, in view order.
QList<int> visibleIds();
// Makes the visible row holding `id` the current row.
void selectId(int id);

// Runs `trigger`; if it opens a modal window, `inside` runs while it is open
// and the window is closed afterwards if still visible. Returns the modal
// window that was open, or nullptr when none opened.
QWidget* duringModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& inside = {});

// Test main: the application object as the program makes it, then the tests.
template <class TestObject>
int runContactBookTests(int argc, char** argv) {
    TApplication app(argc, argv);
    app.Initialize();
    app.setTitle(QStringLiteral("Contact book under test"));
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}
