#include "ServerLink.h"

#include <QApplication>
#include <QStatusBar>
#include <algorithm>

#include "DataError.h"
#include "TADOConnection.h"
#include "TADOTable.h"
#include "BackgroundAttempt.h"
#include "EngineFactory.h"

const QString ServerLink::kOffline = QStringLiteral(
    "Working offline: the database server cannot be reached. Others' changes do not show and yours cannot be "
    "stored; the program keeps trying to connect.");
const QString ServerLink::kBack =
    QStringLiteral("Connected to the database server again; the contacts show what it holds now.");

namespace {
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 30000;
}  // namespace

ServerLink::ServerLink(TADOConnection& connection, TADOTable& table, QStatusBar& bar, QObject* parent)
    : QObject(parent), connection_(connection), table_(table), bar_(bar) {
    connect(&timer_, &QTimer::timeout, this, &ServerLink::check);
    timer_.start(1000);
    // Start-up has just tried and said why in its box: the next try comes after the first pause.
    sinceTry_.start();
    check();
}

ServerLink::~ServerLink() = default;

void ServerLink::check() {
    const bool up = table_.Active() ? table_.Online() : tryOpen();
    if (up == shownOnline_) return;
    shownOnline_ = up;
    if (up)
        bar_.showMessage(kBack, kBackShownMs);
    else
        bar_.showMessage(kOffline);
}

bool ServerLink::tryOpen() {
    if (!probe_) {
        if (sinceTry_.isValid() && sinceTry_.elapsed() < pauseMs_) return false;
        try {
            probe_ = probeServer(connection_.ConnectionString());
        } catch (const EDatabaseError&) {
            // Start-up said what is wrong with the setting; nothing to try.
            attemptFailed();
        }
        return false;
    }
    if (probe_->state() == ServerProbe::State::Trying) return false;
    if (probe_->state() == ServerProbe::State::Failed) {
        probe_.reset();
        attemptFailed();
        return false;
    }
    // Not behind a box or dialog: the user's own action may be opening the table right now.
    if (QApplication::activeModalWidget()) return false;
    probe_.reset();
    // A failure at start-up was reported in its box; this attempt is a fresh one.
    connection_.TakeReportedFailure();
    try {
        // Should the server stop answering now, the attempt gives up rather than wait in a box.
        const BackgroundAttempt ours;
        table_.Open();
    } catch (const EDatabaseError&) {
        // The status bar says so; the user's next action tries again and says why.
    }
    connection_.TakeReportedFailure();
    if (!table_.Active()) {
        attemptFailed();
        return false;
    }
    pauseMs_ = kFirstPauseMs;
    return table_.Online();
}

void ServerLink::attemptFailed() {
    sinceTry_.start();
    pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs);
}
