#pragma once
// The data layer's waits in a running application: posted work runs in the
// event loop, waits keep the windows painted (the user's input waits in the
// queue until the progress box can take it), work runs on a thread of its own
// beside the window thread, and questions go to the standard question box.
// TApplication installs one for its lifetime; once retired it waits as the
// data layer does without an application.
#include <QEventLoop>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ProgressBox.h"
#include "WaitService.h"

class WindowWaits : public WaitService {
public:
    WindowWaits() = default;
    ~WindowWaits() override;
    // From now on nothing reaches the application's windows or loop.
    void retire();

    bool postsToOwnerThread() const override;
    void postToOwnerThread(std::function<void()> work) override;
    bool waitUntil(const std::string& text, const std::function<bool()>& ready) override;
    bool runBeside(const std::string& text, const std::function<bool(const WorkProgress&)>& work) override;
    bool ask(const std::string& question) override;
    bool userCanCancel() const override { return postsToOwnerThread(); }

protected:
    void quietStep() override;
    void boxBegin() override;
    bool boxStep(const std::string& text, int waitedMs, int done, int total) override;
    void boxEnd() override;

private:
    // Runs the event loop for a slice, or until posted work or Cancel wakes it.
    void runSlice();
    void wakeWaits();

    mutable std::mutex mutex_;  // the loader thread posts while the application may retire this
    bool live_ = true;
    std::vector<QEventLoop*> loops_;
    std::unique_ptr<ProgressBox> box_;
    int boxUsers_ = 0;  // nested waits share the box
};
