// How a Windows agent is asked to end: the console's events when it has a console; a hidden
// window for the session's end (WM_QUERYENDSESSION and WM_ENDSESSION reach windows, while a
// console program's handler hears of logging off and shutting down only in a service) and for
// WM_CLOSE (what taskkill without /F and installers send); and the named event that the companion
// creates and names in QUORBIT_STOP_EVENT, which it sets before it would end the agent by force.
#include <winsock2.h>

#include "platform/windows/win32.hpp"

#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "core/log.hpp"
#include "core/process.hpp"
#include "core/win32_text.hpp"
#include "platform/host.hpp"

namespace quorbit {
namespace {

// Closing the console, logging off and shutting down end the process once the handler returns,
// and after about five seconds in any case; this is how long the handler holds the process for
// the agent's own orderly end (which ends the process itself).
constexpr DWORD kStopGraceMs = 4000;

constexpr UINT kEndWindow = WM_APP + 1;

// The handlers run on threads the system makes; they find the watch through these.
std::mutex stopMu;
boost::asio::io_context* stopIo = nullptr;  // guarded by stopMu
std::function<void(std::string)> stopCall;  // guarded by stopMu
bool stopAsked = false;                     // guarded by stopMu

// The first request is passed on; false when nothing is watching.
bool requestStop(const char* what) {
    std::lock_guard lock(stopMu);
    if (!stopIo) return false;
    if (!stopAsked) {
        stopAsked = true;
        boost::asio::post(*stopIo, [call = stopCall, what] { call(what); });
    }
    return true;
}

const char* consoleEventName(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return "Ctrl-C";
        case CTRL_BREAK_EVENT: return "Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "console closed";
        case CTRL_LOGOFF_EVENT: return "logging off";
        case CTRL_SHUTDOWN_EVENT: return "shutting down";
        default: return nullptr;
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    const char* what = consoleEventName(event);
    if (!what || !requestStop(what)) return FALSE;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(kStopGraceMs);
    return TRUE;
}

LRESULT CALLBACK stopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // Once this returns the session may end the process at any moment.
            if (wParam && requestStop(lParam & ENDSESSION_LOGOFF ? "logging off" : "shutting down")) Sleep(kStopGraceMs);
            return 0;
        case WM_CLOSE: requestStop("asked to close"); return 0;
        case kEndWindow: DestroyWindow(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The hidden window and its message loop, on a thread of its own for the watch's lifetime.
class StopWindow {
public:
    StopWindow() {
        std::promise<HWND> made;
        auto window = made.get_future();
        thread_ = std::thread([&made] {
            WNDCLASSW type{};
            type.lpfnWndProc = stopWindowProc;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"QuorbitAgentStop";
            RegisterClassW(&type);
            HWND hwnd = CreateWindowExW(0, type.lpszClassName, L"Quorbit Agent", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                        nullptr, type.hInstance, nullptr);
            made.set_value(hwnd);
            if (!hwnd) return;
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        });
        window_ = window.get();
        if (!window_) logf("[STARTUP] No window for the session's end: {}", lastErrorText());
    }
    ~StopWindow() {
        if (window_) PostMessageW(window_, kEndWindow, 0, 0);
        thread_.join();
    }
    StopWindow(const StopWindow&) = delete;
    StopWindow& operator=(const StopWindow&) = delete;

private:
    std::thread thread_;
    HWND window_ = nullptr;
};

void CALLBACK onStopEvent(PVOID, BOOLEAN) { requestStop("asked by the companion"); }

// The companion's event, waited for by the system's thread pool.
class StopEvent {
public:
    StopEvent() {
        auto name = toWide(environmentValue("QUORBIT_STOP_EVENT"));
        if (!name || name->empty()) return;
        event_ = OpenEventW(SYNCHRONIZE, FALSE, name->c_str());
        if (!event_ || !RegisterWaitForSingleObject(&wait_, event_, onStopEvent, nullptr, INFINITE, WT_EXECUTEONLYONCE)) {
            logf("[STARTUP] Cannot watch the companion's stop event: {}", lastErrorText());
            wait_ = nullptr;
        }
    }
    ~StopEvent() {
        if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);  // waits for a callback under way
        if (event_) CloseHandle(event_);
    }
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

private:
    HANDLE event_ = nullptr;
    HANDLE wait_ = nullptr;
};

}  // namespace

struct StopRequests::Watch {
    StopWindow window;
    StopEvent event;
};

StopRequests::StopRequests(boost::asio::io_context& io, std::function<void(std::string)> stop) {
    {
        std::lock_guard lock(stopMu);
        stopIo = &io;
        stopCall = std::move(stop);
        stopAsked = false;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    watch_ = std::make_unique<Watch>();
}

StopRequests::~StopRequests() {
    watch_.reset();
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    std::lock_guard lock(stopMu);
    stopIo = nullptr;
    stopCall = nullptr;
}

}  // namespace quorbit
