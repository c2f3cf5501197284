#include <atomic>
#include <thread>

#include "core/command_line.hpp"
#include "core/process.hpp"
#include "core/process_windows.hpp"
#include "core/win32_text.hpp"
#include "platform/pty_backend.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {
namespace {

// The pseudo-console functions are looked up at run time: Windows before 10.0.17763 lacks them.
struct ConPtyApi {
    decltype(&CreatePseudoConsole) create = nullptr;
    decltype(&ResizePseudoConsole) resize = nullptr;
    decltype(&ClosePseudoConsole) close = nullptr;

    static const ConPtyApi& get() {
        static const ConPtyApi api = [] {
            ConPtyApi found;
            HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
            if (!kernel) return found;
            found.create = reinterpret_cast<decltype(&CreatePseudoConsole)>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
            found.resize = reinterpret_cast<decltype(&ResizePseudoConsole)>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "ResizePseudoConsole")));
            found.close = reinterpret_cast<decltype(&ClosePseudoConsole)>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
            return found;
        }();
        return api;
    }
    bool available() const { return create && resize && close; }
};

// Windows hands a new console process copies of its parent's standard handles that are not console
// handles, so the shell of an agent whose output goes to pipes (as the companion runs it) would write
// there. Such a shell is started with no standard handles and takes the pseudo-console's. With
// console handles nothing is set: the system swaps those itself, and Wine 8 leaves a shell started
// with no handles without any.
bool agentHandlesRedirected() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        if (handle && handle != INVALID_HANDLE_VALUE && !GetConsoleMode(handle, &mode)) return true;
    }
    return false;
}

std::string hresultText(HRESULT result) { return systemErrorText(static_cast<unsigned long>(result)); }

void closeHandle(HANDLE& handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// A shell attached to a pseudo-console: its input and output pipes, and the console itself.
class winPTY final : public ptyIO {
public:
    winPTY(HPCON console, HANDLE input, HANDLE output, PROCESS_INFORMATION process, HANDLE job)
        : console_(console), input_(input), output_(output), process_(process), job_(job) {}
    // Nobody reads or writes any more: the output is read here to its end if the reader stopped
    // early, so that closing the console can finish.
    ~winPTY() override {
        Close();
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr)) {
        }
        closeHandle(output_);
        closer_.join();
        closeHandle(input_);
        closeHandle(process_.hThread);
        closeHandle(process_.hProcess);
        closeHandle(job_);
    }

    // ClosePseudoConsole ends the shell, but before Windows 11 24H2 it first waits until the
    // console's last output has been read, and only then breaks the output pipe. It therefore runs
    // on a thread of its own while Read goes on to that end; a Write that is blocked fails when
    // the console is gone. The shell is ended first, so a loud one stops adding output that has to
    // be read before the console can go (Wine's console keeps its shell running until then). The
    // handles stay until destruction, because Read and Write may still be using them.
    Status Close() override {
        if (closed_.exchange(true)) return ok;
        // The shell with everything started in it, where it has its job.
        if (!(job_ && TerminateJobObject(job_, 1))) TerminateProcess(process_.hProcess, 1);
        closer_ = std::thread([console = console_] { ConPtyApi::get().close(console); });
        return ok;
    }

    Result<size_t> Read(std::span<char> buffer) override {
        DWORD got = 0;
        if (!ReadFile(output_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || closed_) return size_t{0};
            return fail("read: {}", systemErrorText(error));
        }
        return size_t{got};
    }

    Status Resize(std::uint16_t cols, std::uint16_t rows) override {
        if (closed_) return fail("pseudo-console is closed");
        HRESULT result = ConPtyApi::get().resize(console_, COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
        if (FAILED(result)) return fail("{}", hresultText(result));
        return ok;
    }

    Result<size_t> Write(std::string_view bytes) override {
        if (closed_) return fail("write: pseudo-console is closed");
        size_t total = 0;
        while (total < bytes.size()) {
            DWORD written = 0;
            if (!WriteFile(input_, bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &written, nullptr))
                return fail("write: {}", lastErrorText());
            total += written;
        }
        return total;
    }

private:
    HPCON console_;
    HANDLE input_;
    HANDLE output_;
    PROCESS_INFORMATION process_;
    HANDLE job_;  // null when the shell has none
    std::atomic<bool> closed_{false};
    std::thread closer_;
};

Result<StartedPty> startConsole(const std::string& shell, std::uint16_t cols, std::uint16_t rows) {
    const auto& api = ConPtyApi::get();
    if (!api.available()) return fail("ConPty is not available on this version of Windows");

    HANDLE consoleIn = nullptr, agentIn = nullptr, agentOut = nullptr, consoleOut = nullptr;
    if (!CreatePipe(&consoleIn, &agentIn, nullptr, 0)) return fail("CreatePipe: {}", lastErrorText());
    if (!CreatePipe(&agentOut, &consoleOut, nullptr, 0)) {
        auto error = lastErrorText();
        closeHandle(consoleIn);
        closeHandle(agentIn);
        return fail("CreatePipe: {}", error);
    }
    HPCON console = nullptr;
    HRESULT created = api.create(COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)}, consoleIn, consoleOut, 0, &console);
    // The console holds its own copies of its ends.
    closeHandle(consoleIn);
    closeHandle(consoleOut);
    auto failWith = [&](std::string message) -> Result<StartedPty> {
        if (console) api.close(console);
        closeHandle(agentIn);
        closeHandle(agentOut);
        return std::unexpected(Error{std::move(message)});
    };
    if (FAILED(created)) {
        console = nullptr;
        return failWith(hresultText(created));
    }

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return failWith(fmt::format("Failed to create console process: {}", lastErrorText()));
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    if (agentHandlesRedirected()) startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // A home directory that cannot be found leaves the shell in the agent's own directory.
    auto home = toWide(environmentValue("USERPROFILE"));
    const wchar_t* workingDirectory = home && !home->empty() ? home->c_str() : nullptr;
    // Quoted: PowerShell 7 lives under "C:\Program Files", which unquoted starts "C:\Program".
    auto commandLine = toWide(quoteWindowsArg(shell));
    if (!commandLine) {
        DeleteProcThreadAttributeList(attributes);
        return failWith(fmt::format("Failed to create console process: {}", commandLine.error().message));
    }
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, FALSE,
                                  EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, workingDirectory,
                                  &startup.StartupInfo, &process);
    auto error = lastErrorText();
    DeleteProcThreadAttributeList(attributes);
    if (!started) return failWith(fmt::format("Failed to create console process: {}", error));
    // In its job before it runs: what is started in the session ends with it, and with the agent.
    HANDLE job = createKillOnCloseJob();
    if (job && !AssignProcessToJobObject(job, process.hProcess)) closeHandle(job);
    ResumeThread(process.hThread);
    return StartedPty{std::make_unique<winPTY>(console, agentIn, agentOut, process, job), std::nullopt};
}

}  // namespace

std::string defaultShell() {
    for (const char* candidate : {"pwsh.exe", "powershell.exe"})
        if (auto found = findExecutable(candidate)) return *found;
    if (auto comspec = environmentValue("COMSPEC"); !comspec.empty()) return comspec;
    return "cmd.exe";
}

// No process handle: closing the console ends the shell.
Result<StartedPty> platformStartPTY(const std::string& shell, std::uint16_t cols, std::uint16_t rows) {
    return startConsole(shell, cols, rows);
}

void terminateProcess(PtyProcess process) {
    if (!process) return;
    HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(*process));
    if (!handle) return;
    TerminateProcess(handle, 1);
    CloseHandle(handle);  // nothing to reap on Windows: the process goes once ended and unreferenced
}

}  // namespace quorbit
