#include "core/process.hpp"
#include "core/process_windows.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/command_line.hpp"
#include "core/text.hpp"
#include "core/win32_text.hpp"

namespace quorbit {
namespace {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_ = nullptr;
};

bool isFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The name itself when it already carries an extension (or is a path given in full), then the
// name with each PATHEXT ending.
std::optional<std::string> findWithExtensions(const std::string& base, bool exactToo) {
    std::vector<std::string> candidates;
    auto slash = base.find_last_of("\\/");
    if (exactToo || base.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos)
        candidates.push_back(base);
    std::string pathext = environmentValue("PATHEXT");
    for (const auto& ext : splitList(pathext.empty() ? ".COM;.EXE;.BAT;.CMD" : pathext))
        candidates.push_back(base + toLowerAscii(ext));
    for (const auto& candidate : candidates) {
        auto wide = toWide(candidate);
        if (wide && isFile(*wide)) return candidate;
    }
    return std::nullopt;
}

// Only the handles meant for the child cross over: never the agent's sockets or files.
struct InheritList {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    std::vector<HANDLE> handles;

    bool init(std::vector<HANDLE> wanted) {
        handles = std::move(wanted);
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list = nullptr;
            return false;
        }
        return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~InheritList() {
        if (list) DeleteProcThreadAttributeList(list);
    }
};


// The child's standard input: its end is inheritable, the agent's is not.
bool makeInputPipe(Handle& childEnd, Handle& agentEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    childEnd = Handle(read);
    agentEnd = Handle(write);
    SetHandleInformation(agentEnd.get(), HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The agent's end allows overlapped reads, so that the runner can wait for output, for the child's
// end and for the clock at once; pipes made by CreatePipe cannot be read that way.
bool makeOutputPipe(Handle& childEnd, Handle& agentEnd) {
    static std::atomic<unsigned> serial{0};
    std::wstring name = L"\\\\.\\pipe\\quorbit-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(serial++);
    agentEnd = Handle(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1 << 16, 0, nullptr));
    if (!agentEnd) return false;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    childEnd = Handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(childEnd);
}

// Collects the output (`output` is null when there is none) until the child has ended and what it
// wrote is read, or until its time or output limit is reached; then the child's job is ended. Programs
// that outlive the child are not waited for, even when they hold the output open. Gives the
// reason when the child was stopped.
std::optional<std::string> watchChild(HANDLE process, HANDLE job, HANDLE output, const ProcessSpec& spec,
                                      std::string& collected) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (spec.timeLimit.count() > 0) deadline = Clock::now() + spec.timeLimit;
    Handle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone.get();
    char buffer[16384];
    bool outputOpen = output != nullptr && readDone, reading = false, ended = false;
    std::optional<std::string> stopped;
    auto overLimit = [&] { return spec.outputLimit > 0 && collected.size() > spec.outputLimit; };

    while (!overLimit()) {
        if (outputOpen && !reading) {
            // Completes at once when output is there; fails once every writer is gone.
            reading = ReadFile(output, buffer, sizeof buffer, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING;
            outputOpen = reading;
        }
        if (ended && !reading) break;
        DWORD wait = INFINITE;
        if (ended) {
            wait = 0;  // only what is in the pipe already
        } else if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                stopped = timeLimitText(spec.timeLimit);
                break;
            }
            wait = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        }
        HANDLE handles[2];
        DWORD count = 0;
        if (reading) handles[count++] = readDone.get();
        if (!ended) handles[count++] = process;
        DWORD result = WaitForMultipleObjects(count, handles, FALSE, wait);
        if (result == WAIT_TIMEOUT && !ended) stopped = timeLimitText(spec.timeLimit);
        if (result >= count) break;  // timed out or failed
        if (handles[result] == process) {
            ended = true;
            continue;
        }
        DWORD got = 0;
        if (GetOverlappedResult(output, &overlapped, &got, FALSE)) collected.append(buffer, got);
        else outputOpen = false;
        reading = false;
    }
    if (reading) {
        CancelIoEx(output, &overlapped);
        DWORD got = 0;
        if (GetOverlappedResult(output, &overlapped, &got, TRUE)) collected.append(buffer, got);
    }
    if (overLimit()) {
        collected.resize(spec.outputLimit);
        stopped = outputLimitText(spec.outputLimit);
    }
    if (stopped && !ended && !(job && TerminateJobObject(job, 1))) TerminateProcess(process, 1);
    return stopped;
}

// The agent's environment with `extra` added or replacing (names compare without regard to case);
// empty when there is nothing to add, so the child simply inherits.
std::wstring environmentBlock(const std::map<std::string, std::string>& extra) {
    if (extra.empty()) return {};
    std::map<std::wstring, std::wstring> entries;  // upper-cased name -> "NAME=value"
    auto upper = [](std::wstring name) {
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        return name;
    };
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; entry && *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        auto eq = text.find(L'=', 1);  // "=C:=C:\dir" entries start with '='
        entries[upper(text.substr(0, eq))] = text;
    }
    if (current) FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : extra) {
        auto wideName = toWide(name), wideValue = toWide(value);
        if (wideName && wideValue) entries[upper(*wideName)] = *wideName + L"=" + *wideValue;
    }
    std::wstring block;
    for (const auto& [name, text] : entries) block += text + L'\0';
    block += L'\0';
    return block;
}

}  // namespace

HANDLE openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    return nul == INVALID_HANDLE_VALUE ? nullptr : nul;
}

Result<PROCESS_INFORMATION> createProcessWithHandles(const std::string& application, const std::string& line,
                                                     HANDLE input, HANDLE output, HANDLE error,
                                                     const std::map<std::string, std::string>& environment,
                                                     DWORD creationFlags) {
    auto wideApplication = toWide(application);
    auto commandLine = toWide(line);
    if (!wideApplication) return wrap("exec", wideApplication.error());
    if (!commandLine) return wrap("exec", commandLine.error());

    std::vector<HANDLE> inherited;
    for (HANDLE h : {input, output, error})
        if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    InheritList inheritList;
    if (!inheritList.init(inherited)) return fail("exec: {}", lastErrorText());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = inheritList.list;

    std::wstring block = environmentBlock(environment);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(wideApplication->c_str(), commandLine->data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | creationFlags,
                        environment.empty() ? nullptr : block.data(), nullptr, &startup.StartupInfo, &info))
        return fail("fork/exec {}: {}", application, lastErrorText());
    return info;
}

bool killOnClose(HANDLE job, bool enabled) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = enabled ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

HANDLE createKillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job && !killOnClose(job, true)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

std::optional<std::string> findExecutable(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find_first_of("\\/:") != std::string::npos) return findWithExtensions(program, true);
    for (const auto& dir : splitList(environmentValue("PATH"))) {
        std::string base = dir;
        if (base.back() != '\\' && base.back() != '/') base.push_back('\\');
        if (auto found = findWithExtensions(base + program, false)) return found;
    }
    return std::nullopt;
}

ProcessOutcome runProcess(const ProcessSpec& spec) {
    auto executable = findExecutable(spec.program);
    if (!executable) {
        if (spec.program.find_first_of("\\/:") != std::string::npos)
            return {{}, fail("exec: \"{}\": file does not exist", spec.program)};
        return {{}, fail("exec: \"{}\": executable file not found in %PATH%", spec.program)};
    }
    std::string commandLine = quoteWindowsArg(spec.program);
    for (const auto& arg : spec.args) commandLine += " " + (spec.verbatimArgs ? arg : quoteWindowsArg(arg));
    Handle childIn, agentIn, childOut, agentOut, childErr;
    bool collect = spec.output != ProcessSpec::Output::Discard;
    if (spec.input) {
        if (!makeInputPipe(childIn, agentIn)) return {{}, fail("pipe: {}", lastErrorText())};
    } else {
        childIn = Handle(openNullDevice(GENERIC_READ));
    }
    if (collect) {
        if (!makeOutputPipe(childOut, agentOut)) return {{}, fail("pipe: {}", lastErrorText())};
    } else {
        childOut = Handle(openNullDevice(GENERIC_WRITE));
    }
    HANDLE errHandle = nullptr;
    if (spec.output == ProcessSpec::Output::StdoutAndStderr) {
        errHandle = childOut.get();
    } else {
        childErr = Handle(openNullDevice(GENERIC_WRITE));
        errHandle = childErr.get();
    }

    // Started suspended, so that it is in its job before it can start anything itself.
    auto started = createProcessWithHandles(*executable, commandLine, childIn.get(), childOut.get(), errHandle,
                                            spec.environment, CREATE_SUSPENDED);
    if (!started) return {{}, std::unexpected(started.error())};
    PROCESS_INFORMATION info = *started;
    Handle process(info.hProcess), thread(info.hThread);
    // Without a job (the agent's own may forbid one) a bound stops the child alone. While it runs,
    // the agent's end (even by force) ends it and what it started.
    Handle job(createKillOnCloseJob());
    if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
    ResumeThread(thread.get());
    // Our copies of the child's ends go, so end of output is seen when the child exits.
    childIn.reset();
    childOut.reset();
    childErr.reset();

    std::thread feeder;
    if (spec.input) {
        feeder = std::thread([pipe = agentIn.release(), input = std::string_view(*spec.input)]() mutable {
            while (!input.empty()) {
                DWORD written = 0;
                DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size(), 1 << 16));
                if (!WriteFile(pipe, input.data(), chunk, &written, nullptr) || written == 0) break;
                input.remove_prefix(written);
            }
            CloseHandle(pipe);
        });
    }

    ProcessOutcome outcome;
    RunningProcess running([job = job.get(), process = process.get()] {
        if (!(job && TerminateJobObject(job, 1))) TerminateProcess(process, 1);
    });
    auto stopped = watchChild(process.get(), job.get(), agentOut.get(), spec, outcome.output);
    // The child has ended or was stopped: its input pipe is closed and the feeder returns.
    if (feeder.joinable()) feeder.join();

    WaitForSingleObject(process.get(), INFINITE);
    // What the child started and left running (an application it opened) stays.
    if (job && !stopped) killOnClose(job.get(), false);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    if (stopped) outcome.status = std::unexpected(Error{*stopped});
    else if (code != 0) outcome.status = fail("exit status {}", code);
    return outcome;
}

}  // namespace quorbit
