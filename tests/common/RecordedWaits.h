#pragma once
// Stands in for the application's waits in tests without one: records what
// a wait would show (its first quiet moments, then each step of the box with
// its text and how long it had waited, then its end) and answers the box and
// the questions as the test says. Installed while it lives: make it before
// the connection opens.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WaitService.h"

class RecordedWaits : public WaitService {
public:
    struct Report {
        std::string text;
        int waitedMs = 0;
        bool done = false;  // the wait that showed the box ended
    };
    std::vector<Report> seen;
    int quietSteps = 0;
    // Each step of the box; false is the user's Cancel.
    std::function<bool(const Report&)> answer = [](const Report&) { return true; };
    // Runs in each quiet step, on the thread that waits: a test can hold the
    // waiting work at a point it has seen it reach.
    std::function<void()> onQuietStep;
    // Questions; none: the user says no.
    std::function<bool(const std::string&)> reply;
    int asked = 0;

    int waits() const {
        return int(std::count_if(seen.begin(), seen.end(), [](const Report& r) { return !r.done; }));
    }
    // The texts shown, each once per box, and "done" when its wait ended.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const Report& r : seen) {
            const std::string said = r.done ? "done" : r.text;
            if (out.empty() || out.back() != said) out.push_back(said);
        }
        return out;
    }
    // As in the window: a wait may be cancelled.
    bool userCanCancel() const override { return true; }
    bool ask(const std::string& question) override {
        ++asked;
        return reply && reply(question);
    }

protected:
    void quietStep() override {
        ++quietSteps;
        if (onQuietStep) onQuietStep();
    }
    bool boxStep(const std::string& text, int waitedMs, int, int) override {
        seen.push_back({text, waitedMs, false});
        return answer(seen.back());
    }
    void boxEnd() override { seen.push_back({seen.empty() ? "" : seen.back().text, 0, true}); }

private:
    // Last, so it ends first.
    WaitServiceInstall installed_{std::shared_ptr<WaitService>(this, [](WaitService*) {})};
};
