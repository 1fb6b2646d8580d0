#pragma once
// Progress with Cancel for long work on the GUI thread (export, printing).
// Called after each step; keeps the windows painted by handling events every
// few tens of milliseconds, and once the work has taken a noticeable time
// shows the standard modal progress box (application title as caption).
// Before the box shows, user input waits in the queue, so nothing can
// change the data the work reads.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

class WorkProgress {
public:
    WorkProgress(QWidget* owner, QString label);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // False once the user cancelled.
    bool operator()(int done, int total);

private:
    QPointer<QWidget> owner_;
    QString label_;
    QElapsedTimer started_;
    QElapsedTimer lastYield_;
    std::unique_ptr<QProgressDialog> box_;
};
