// Plays the companion under Wine, with the companion's own code where it matters.
//   companion_standin [--stay]: looks for the tray icon as the installed companion does and prints
//     what it found ("no tray icon" otherwise, exit status 1); with --stay it then keeps running
//     (at most five minutes), as a companion that is open.
//   companion_standin --supervise AGENT STOPFILE: runs the agent with the companion's stop channel
//     and this program's standard handles; once STOPFILE exists (or after five minutes) stops it as
//     the companion does: asks through the channel, ends it by force after 2 s. Prints which.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "services/agent_stop_signal.hpp"
#include "tray_icon.hpp"

namespace {

constexpr DWORD kLongest = 5 * 60 * 1000;
constexpr DWORD kStopGraceMs = 2000;  // the companion's AgentService::kStopGraceMs

std::wstring wide(std::string_view text) {
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

int lookForIcon(bool stay) {
    wchar_t self[MAX_PATH];
    DWORD size = GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto icon = findTrayIcon(std::filesystem::path(std::wstring(self, size)).parent_path());
    std::printf("%s\n", icon ? icon->string().c_str() : "no tray icon");
    std::fflush(stdout);
    if (stay) Sleep(kLongest);
    return icon ? 0 : 1;
}

int supervise(const std::wstring& agent, const std::wstring& stopFile) {
    AgentStopSignal signal;
    if (signal.name().empty()) return 2;
    SetEnvironmentVariableW(L"QUORBIT_STOP_EVENT", signal.name().c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    std::wstring line = L"\"" + agent + L"\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(agent.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 2;
    CloseHandle(process.hThread);
    for (DWORD waited = 0; waited < kLongest && GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 100)
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    signal.raise();
    const bool asked = WaitForSingleObject(process.hProcess, kStopGraceMs) == WAIT_OBJECT_0;
    if (!asked) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, kStopGraceMs);
    CloseHandle(process.hProcess);
    std::printf(asked ? "[companion] the agent ended when asked\n" : "[companion] the agent was ended by force\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "--supervise") return supervise(wide(argv[2]), wide(argv[3]));
    return lookForIcon(argc > 1 && std::string_view(argv[1]) == "--stay");
}
