#pragma once
// How the data layer waits without a GUI of its own. A connection holds one
// WaitService and hands it to its engines and tables: it runs work beside the
// window thread, posts back to the thread that owns the tables, waits there
// with the windows painted, shows progress with Cancel once a wait has
// lasted kProgressBoxDelayMs, and asks the user yes/no questions.
//
// This base class is the service without an application: work runs where it
// is asked for, waits block, nothing is shown and every question is answered
// no. The application installs its own for as long as it lives.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Waits shorter than this pass without a box flashing up.
inline constexpr int kProgressBoxDelayMs = 300;

// Told after each step of some work; false once the user cancelled.
using WorkProgress = std::function<bool(int done, int total)>;

class WaitService {
public:
    virtual ~WaitService() = default;

    // Whether posted work runs later on the owner thread. Without that,
    // tables wait for their background reads whenever they need the rows.
    virtual bool postsToOwnerThread() const { return false; }
    // Runs work later on the owner thread; callable from any thread.
    virtual void postToOwnerThread(std::function<void()> work);

    // Waits on the owner thread until ready() holds while the program keeps
    // answering; text says what is awaited. False: the user cancelled.
    // Without an application it returns true at once and leaves the waiting
    // to the caller, who blocks.
    virtual bool waitUntil(const std::string& text, const std::function<bool()>& ready);

    // Runs work on a thread of its own while the owner thread shows its
    // progress; returns what work returned and throws what it threw. The work
    // must not touch widgets. Without an application it runs right here.
    virtual bool runBeside(const std::string& text, const std::function<bool(const WorkProgress&)>& work);

    // A yes/no question (e.g. whether to convert a file before changing it).
    virtual bool ask(const std::string& question);

    // Whether someone sees the box and may press Cancel. Without that, work
    // that might never end (SQLite on a view over an endless query) is given
    // a limit of its own instead.
    virtual bool userCanCancel() const { return false; }

protected:
    friend class Waiting;
    // A wait the caller drives in slices (see Waiting). Before the delay:
    // repaint without taking the user's input.
    virtual void quietStep() {}
    // After it: the box comes up once per wait (waits may nest and share
    // it), then each step updates it saying text (total 0: no end known) and
    // lets the user act; false once Cancel was pressed.
    virtual void boxBegin() {}
    virtual bool boxStep(const std::string& text, int waitedMs, int done, int total);
    // The wait that showed the box is over.
    virtual void boxEnd() {}
};

// A wait that the waiting code drives itself on the owner thread, in short
// slices: a socket polled, a lock tried again, rows walked. Call goOn()
// after each slice; the box comes and goes with this object.
class Waiting {
public:
    Waiting(WaitService& service, std::string text);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // False once the user cancelled.
    bool goOn(int done = 0, int total = 0);
    int waitedMs() const;

private:
    using Clock = std::chrono::steady_clock;
    WaitService& service_;
    std::string text_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastStep_{};
    bool boxShown_ = false;
    bool cancelled_ = false;
};

// Connections opened while an installation lives take its service (the
// application installs one for its lifetime; tests their stand-ins); it
// puts back the one before it when it ends. Owner thread only.
class WaitServiceInstall {
public:
    explicit WaitServiceInstall(std::shared_ptr<WaitService> service);
    ~WaitServiceInstall();
    WaitServiceInstall(const WaitServiceInstall&) = delete;
    WaitServiceInstall& operator=(const WaitServiceInstall&) = delete;

private:
    std::shared_ptr<WaitService> previous_;
};

// The installed service, or one without an application.
std::shared_ptr<WaitService> installedWaitService();
