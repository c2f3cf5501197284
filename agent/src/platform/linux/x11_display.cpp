#include "platform/linux/x11_display.hpp"

#include <atomic>
#include <mutex>

namespace quorbit {
namespace {

std::mutex displayMu;
Display* display = nullptr;      // guarded by displayMu
std::atomic<bool> lost{false};   // set by Xlib when the server connection broke

// Protocol errors (a window that vanished, a refused mapping) must not end the agent.
int ignoreError(Display*, XErrorEvent*) { return 0; }
int ignoreIOError(Display*) { return 0; }
void markLost(Display*, void*) { lost = true; }

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(ignoreError);
        XSetIOErrorHandler(ignoreIOError);
    });
}

}  // namespace

bool withDisplay(const std::function<void(Display*)>& use) {
    std::lock_guard lock(displayMu);
    installHandlers();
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
