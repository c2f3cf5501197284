#include "platform/linux/x11_display.hpp"

#include <atomic>
#include <mutex>

namespace quorbit {
namespace {

std::mutex displayMu;
Display* display = nullptr;      // guarded by displayMu
std::atomic<bool> lost{false};   // set by Xlib when the server connection broke

std::atomic<unsigned long> protocolErrors{0};

int countError(Display*, XErrorEvent*) {
    ++protocolErrors;
    return 0;
}
int ignoreIOError(Display*) { return 0; }
void markLost(Display*, void*) { lost = true; }

}  // namespace

void keepAgentAliveOnXErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(countError);
        XSetIOErrorHandler(ignoreIOError);
    });
}

unsigned long xProtocolErrors() { return protocolErrors.load(); }

bool withDisplay(const std::function<void(Display*)>& use) {
    std::lock_guard lock(displayMu);
    keepAgentAliveOnXErrors();
    if (display && lost) {
        // A broken connection cannot be closed safely; leave it and start afresh.
        display = nullptr;
        lost = false;
    }
    if (!display) {
        display = XOpenDisplay(nullptr);
        if (!display) return false;
        XSetIOErrorExitHandler(display, markLost, nullptr);
    }
    use(display);
    return true;
}

}  // namespace quorbit
