#ifdef _WIN32
#include "services/agent_stop_signal.hpp"

#include <windows.h>

#include <atomic>

AgentStopSignal::AgentStopSignal() {
    static std::atomic<unsigned> serial{0};
    std::wstring name = L"Local\\QuorbitAgentStop-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(serial++) + L"-" + std::to_wstring(GetTickCount64());
    // Manual reset: the agent sees it set however late it looks.
    event_ = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event_ && GetLastError() != ERROR_ALREADY_EXISTS) {
        name_ = std::move(name);
    } else if (event_) {
        CloseHandle(event_);  // someone else's: never set it
        event_ = nullptr;
    }
}

AgentStopSignal::~AgentStopSignal() {
    if (event_) CloseHandle(event_);
}

bool AgentStopSignal::raise() { return event_ && SetEvent(event_); }
#endif
