#include "WaitService.h"

namespace {

// Steps closer together than this only look at the clock: rows walked or
// bytes streamed may call goOn() thousands of times a second.
constexpr auto kStepEvery = std::chrono::milliseconds(16);

std::shared_ptr<WaitService>& installed() {
    static std::shared_ptr<WaitService> service;
    return service;
}

}  // namespace

void WaitService::postToOwnerThread(std::function<void()>) {}

bool WaitService::waitUntil(const std::string&, const std::function<bool()>&) { return true; }

bool WaitService::runBeside(const std::string&, const std::function<bool(const WorkProgress&)>& work) {
    return work([](int, int) { return true; });
}

bool WaitService::ask(const std::string&) { return false; }

bool WaitService::boxStep(const std::string&, int, int, int) { return true; }

Waiting::Waiting(WaitService& service, std::string text) : service_(service), text_(std::move(text)) {}

Waiting::~Waiting() {
    if (boxShown_) service_.boxEnd();
}

int Waiting::waitedMs() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
}

bool Waiting::goOn(int done, int total) {
    const auto now = Clock::now();
    if (cancelled_ || now - lastStep_ < kStepEvery) return !cancelled_;
    lastStep_ = now;
    if (!boxShown_ && now - start_ < std::chrono::milliseconds(kProgressBoxDelayMs)) {
        service_.quietStep();
        return true;
    }
    if (!boxShown_) service_.boxBegin();
    boxShown_ = true;
    cancelled_ = !service_.boxStep(text_, waitedMs(), done, total);
    return !cancelled_;
}

WaitServiceInstall::WaitServiceInstall(std::shared_ptr<WaitService> service) : previous_(std::move(installed())) {
    installed() = std::move(service);
}

WaitServiceInstall::~WaitServiceInstall() { installed() = std::move(previous_); }

std::shared_ptr<WaitService> installedWaitService() {
    return installed() ? installed() : std::make_shared<WaitService>();
}
