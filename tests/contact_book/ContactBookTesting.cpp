#include "ContactBookTesting.h"

#include "JetWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <sqlite3.h>
#include <stdexcept>

#include "About.h"
#include "DamagedRecord.h"
#include "WindowWaits.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

QList<Contact> sampleContacts() {
    return {
        {"Anna", "Müller", "Lindenweg 12, Kesselbach", "555-0101"}, {"Oliver", "O'Neil", "14 Harbour Row", "555-0102"},
        {"Zoë", "Ångström", "Strandvägen 4", "555-0103"},           {"Łukasz", "Nowak", "ul. Ogrodowa 7", "555-0104"},
        {"Mia", "Mueller", "5 Station Road", "555-0105"},           {"", "", "", ""},
    };
}

namespace {
// Another program on the file: it waits for a lock the contact book holds
// (its watcher reads the table after every commit), as a patient program does.
struct Db {
    explicit Db(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        sqlite3_busy_timeout(db, 10000);
    }
    ~Db() { sqlite3_close_v2(db); }
    void exec(const QString& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    sqlite3* db = nullptr;
};
}  // namespace

void createDatabase(const QString& path, const QList<Contact>& rows) {
    Db db(path);
    // AUTOINCREMENT never hands out the ID of a deleted row again. JourneyModel::insert() counts
    // on that when it predicts the next ID.
    db.exec(
        "CREATE TABLE Table1(ID INTEGER PRIMARY KEY AUTOINCREMENT, firstname TEXT, lastname TEXT, "
        "address TEXT, phone TEXT)");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.db, "INSERT INTO Table1(firstname, lastname, address, phone) VALUES (?, ?, ?, ?)", -1, &stmt,
                       nullptr);
    for (const Contact& c : rows) {
        // constData() is not a null pointer even for an empty array, so an empty field is stored
        // as empty text and not as NULL.
        const QByteArray values[] = {c.firstname.toUtf8(), c.lastname.toUtf8(), c.address.toUtf8(), c.phone.toUtf8()};
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_text(stmt, i + 1, values[i].constData(), values[i].size(), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        // The reset lets the statement run again. Old bindings survive it, but the next contact
        // overwrites all four.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

QList<QStringList> readRows(const QString& path) {
    Db db(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.db, "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID", -1, &stmt,
                       nullptr);
    QList<QStringList> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        // No length is passed, so a text with a NUL inside ends there; readRawRows() keeps such
        // text whole.
        for (int i = 0; i < 5; ++i)
            row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        rows << row;
    }
    sqlite3_finalize(stmt);
    return rows;
}

QList<QList<QByteArray>> readRawRows(const QString& path) {
    Db db(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.db, "SELECT ID, firstname, lastname, address, phone FROM Table1 ORDER BY ID", -1, &stmt,
                       nullptr);
    QList<QList<QByteArray>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QList<QByteArray> row;
        for (int i = 0; i < 5; ++i) {
            // Asked before sqlite3_column_text(), since a conversion may change what the type call
            // reports.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                row << QByteArray();
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // A null pointer would give a null QByteArray, which stands for NULL in the result, so
            // it is replaced by a literal.
            row << QByteArray(text ? text : "", sqlite3_column_bytes(stmt, i));
        }
        rows << row;
    }
    sqlite3_finalize(stmt);
    return rows;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void execSql(const QString& path, const QString& sql) {
    // Without the create flag a wrong path throws instead of leaving a new, empty database behind.
    Db db(path, SQLITE_OPEN_READWRITE);
    db.exec(sql);
}

ExclusiveLock::ExclusiveLock(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    // The contact book's watcher reads the file now and then: wait for it as a patient program does.
    sqlite3_busy_timeout(db_, 10000);
    if (sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot lock the test database");
}

ExclusiveLock::~ExclusiveLock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

void RecordingSink::show(MessageKind kind, const QString& caption, const QString& text) {
    messages << RecordedMessage{kind, caption, text};
}

bool RecordingSink::ask(const QString& caption, const QString& text) {
    messages << RecordedMessage{MessageKind::Question, caption, text};
    return answer;
}

QStringList RecordingSink::texts(MessageKind kind) const {
    QStringList result;
    for (const RecordedMessage& m : messages)
        if (m.kind == kind) result << m.text;
    return result;
}

// The working folder is noted before start() changes it, so that the destructor can go back.
ContactBookSession::ContactBookSession(Data data) : previousDir_(QDir::currentPath()) { start(data, {}); }

ContactBookSession::ContactBookSession(const QString& connectionString) : previousDir_(QDir::currentPath()) {
    start(Data::Missing, connectionString);
}

void ContactBookSession::start(Data data, const QString& connectionString) {
    // Affects only QSettings objects made afterwards, so it comes before the connection string is
    // written and before any window is built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath(QStringLiteral("config")));
    if (!connectionString.isEmpty())
        QSettings(QStringLiteral("Tuvrenna"), QStringLiteral("Pendrell"))
            .setValue(QStringLiteral("Database/ConnectionString"), connectionString);
    if (data == Data::Sample)
        createDatabase(databasePath(), sampleContacts());
    else if (data == Data::Empty)
        createDatabase(databasePath(), {});
    else if (data == Data::Big || data == Data::BigDamaged) {
        createDatabase(databasePath(), sampleContacts());
        // Counts on from the six sample rows, which hold IDs 1 to 6: i runs from 7 to kBigRows, so
        // the number in each text equals the row's ID. First59000, for example, belongs to ID
        // 59000, the row that BigDamaged looks for.
        execSql(databasePath(),
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO Table1 (firstname, lastname, address, phone) "
                               "SELECT 'First' || i, 'Last' || i, i || ' Road', '555-' || i FROM n")
                    .arg(kBigRows));
        if (data == Data::BigDamaged) damageRecordHeader(databasePath().toStdString(), "First59000");
    } else if (data == Data::Jet) {
        std::vector<jetfixture::Row> rows;
        const QList<Contact> contacts = sampleContacts();
        for (int i = 0; i < contacts.size(); ++i) {
            const Contact& c = contacts[i];
            // The Jet writer takes the ID as text; contact 0 gets "1", matching the IDs SQLite
            // gives in the other variants.
            rows.push_back({std::to_string(i + 1), c.firstname.toStdString(), c.lastname.toStdString(),
                            c.address.toStdString(), c.phone.toStdString()});
        }
        jetfixture::saveFile(databasePath().toStdString(), jetfixture::writeJet4({jetfixture::contactsTable(rows)}));
    } else if (data == Data::WithoutPhone) {
        createDatabase(databasePath(), sampleContacts());
        execSql(databasePath(), "ALTER TABLE Table1 DROP COLUMN phone");
    }
    // The connection names its file relative to the working folder.
    QDir::setCurrent(dir_.path());
    // Replaced before the windows are built, so messages from their constructors are recorded as
    // well.
    previousSink_ = setMessageSink(&sink);

    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
    AboutBox = new TAboutBox;
}

ContactBookSession::~ContactBookSession() {
    // The windows go in reverse order of creation, while the sink and the working folder are still
    // in place for them.
    delete AboutBox;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    setMessageSink(previousSink_);
    // dir_ is destroyed after this body and removes the folder, so the process must have left it
    // by then.
    QDir::setCurrent(previousDir_);
}

QString ContactBookSession::databasePath() const { return dir_.filePath(QStringLiteral("Database1.mdb")); }

// The application's waits, with the ends of reads held at the gate.
class RowGate::Waits : public WindowWaits {
public:
    explicit Waits(RowGate& gate) : gate_(gate) {}
    void postToOwnerThread(std::function<void()> work) override {
        const std::lock_guard lock(gate_.mutex_);
        gate_.held_.push_back(std::move(work));
    }
    bool waitUntil(const std::string& text, const std::function<bool()>& ready) override {
        ++gate_.waits;
        // While the gate is shut the condition is false without asking ready(). Holding ready by
        // reference is enough as long as the base class uses it only during this call.
        return WindowWaits::waitUntil(text, [this, &ready] { return gate_.open && ready(); });
    }

private:
    RowGate& gate_;
};

// installed_ is declared last in RowGate, so the mutex and the list exist before the service can
// be used, and they outlast the installation.
RowGate::RowGate() : installed_(std::make_unique<WaitServiceInstall>(std::make_shared<Waits>(*this))) {}

// Defined here because the header only forward-declares WaitServiceInstall, and unique_ptr needs
// the complete type to delete it.
RowGate::~RowGate() = default;

void RowGate::release() {
    open = true;
    std::vector<std::function<void()>> held;
    {
        const std::lock_guard lock(mutex_);
        // The list is emptied under the lock but run outside it, so work that posts more work does
        // not deadlock on the mutex. Work posted later is held until the next release().
        held.swap(held_);
    }
    for (auto& work : held) work();
}

QList<int> visibleIds() {
    QList<int> ids;
    const TADOTable& table = Form1->ADOTable1;
    for (int row = 0; row < table.RecordCount(); ++row)
        ids << QString::fromUtf8(table.CellText(row, 0).data(), int(table.CellText(row, 0).size())).toInt();
    return ids;
}

void selectId(int id) {
    const int row = visibleIds().indexOf(id);
    if (row < 0) throw std::runtime_error("id not visible");
    Form1->ADOTable1.MoveTo(row);
}

QWidget* duringModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& inside) {
    QPointer<QWidget> seen;
    bool fired = false;
    // Queued before the trigger runs. If the trigger opens a modal window and blocks, the window's
    // own event loop fires this timer. The QPointer turns null if the window is destroyed, so
    // nothing touches a dead one.
    QTimer::singleShot(0, [&] {
        fired = true;
        seen = QApplication::activeModalWidget();
        if (seen && inside) inside(seen);
        // Without this the trigger would stay blocked in a window that `inside` left open.
        if (seen && seen->isVisible()) seen->close();
    });
    trigger();
    // Nothing modal opened: let the timer run now, while its captures live.
    while (!fired) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
}
