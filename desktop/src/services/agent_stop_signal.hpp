#pragma once
// How the companion asks the agent to end on Windows, where a console program has no window to
// receive a close request: a named event of its own making, whose name the agent finds in
// QUORBIT_STOP_EVENT and waits for. Plain Win32, so that the Windows tests run it under Wine.
#ifdef _WIN32
#include <string>

class AgentStopSignal {
public:
    static constexpr const char* kVariable = "QUORBIT_STOP_EVENT";

    AgentStopSignal();  // a new event, not set, with a name no other has
    ~AgentStopSignal();
    AgentStopSignal(const AgentStopSignal&) = delete;
    AgentStopSignal& operator=(const AgentStopSignal&) = delete;

    // Empty when no event could be made.
    const std::wstring& name() const { return name_; }
    // Sets the event; false when there is none.
    bool raise();

private:
    void* event_ = nullptr;
    std::wstring name_;
};
#endif
