#pragma once
// Tells the user whether the contact book reaches its database server, in a
// line of the main window's status bar and never in a box. A table that
// could not be opened because the server was away is opened again by
// itself, with a pause that grows from 1 s to 30 s; a table that is open
// connects again through its own listener. These attempts are the
// program's, not the user's: whether the server answers is found out beside
// the window, which never waits for it, and the table is opened only once
// it has answered. Only for a connection to a server.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class ServerProbe;
class QStatusBar;
class TADOConnection;
class TADOTable;

class ServerLink : public QObject {
    Q_OBJECT
public:
    ServerLink(TADOConnection& connection, TADOTable& table, QStatusBar& bar, QObject* parent = nullptr);
    ~ServerLink() override;

    static const QString kOffline;
    static const QString kBack;
    // How long the line that says the server is back stays.
    static constexpr int kBackShownMs = 10000;

    // Looks at the link now; the timer does so every second.
    void check();

private:
    // Opens the table once the server answered; true when it opened.
    bool tryOpen();
    // The attempt is over without a table: the next one after a longer pause.
    void attemptFailed();

    TADOConnection& connection_;
    TADOTable& table_;
    QStatusBar& bar_;
    QTimer timer_;
    QElapsedTimer sinceTry_;
    int pauseMs_ = 1000;
    bool shownOnline_ = true;
    std::unique_ptr<ServerProbe> probe_;  // while finding out whether the server answers
};
