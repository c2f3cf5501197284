#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/windows/win32.hpp"  // before anything that declares DeleteFile

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <psapi.h>
#include <tlhelp32.h>

#include "core/process.hpp"
#include "core/text.hpp"
#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "platform/task_list.hpp"
#include "platform/windows/powershell.hpp"

namespace quorbit {
namespace {

std::string executableName(DWORD pid) {
    if (pid == 4) return "System";
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH * 4];
    DWORD size = std::size(path);
    std::string name;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        std::wstring_view full(path, size);
        name = fromWide(full.substr(full.find_last_of(L"\\/") + 1));
    }
    CloseHandle(process);
    return name;
}

float memoryShare(DWORD pid, unsigned long long totalPhysical) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 0;
    PROCESS_MEMORY_COUNTERS counters{};
    float share = 0;
    if (GetProcessMemoryInfo(process, &counters, sizeof counters) && totalPhysical > 0)
        share = static_cast<float>(100.0 * static_cast<double>(counters.WorkingSetSize) / static_cast<double>(totalPhysical));
    CloseHandle(process);
    return share;
}

Result<std::vector<ProcessSample>> sampleProcesses() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return fail("CreateToolhelp32Snapshot: {}", lastErrorText());
    MEMORYSTATUSEX memory{sizeof memory};
    GlobalMemoryStatusEx(&memory);
    std::vector<ProcessSample> samples;
    PROCESSENTRY32W entry{sizeof entry};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        samples.push_back({executableName(entry.th32ProcessID), entry.th32ProcessID,
                           memoryShare(entry.th32ProcessID, memory.ullTotalPhys)});
    CloseHandle(snapshot);
    return samples;
}

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (auto line = trimSpace(std::string_view(text).substr(start, end - start)); !line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Leading blanks skipped, an optional sign, then digits; 0 when there are none.
std::int64_t leadingInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The two Start-menu program folders, all users first.
constexpr std::string_view kStartMenuFolders =
    "$folders = @(\"$env:ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\", "
    "\"$env:APPDATA\\Microsoft\\Windows\\Start Menu\\Programs\")\n";

std::string registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
    wchar_t buffer[512];
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
    return trimSpace(fromWide(buffer));
}

// major.minor.build of the running kernel (not the compatibility-shimmed GetVersionEx), and UBR.
std::optional<std::string> osVersionText() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{sizeof info};
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) return std::nullopt;
    DWORD ubr = 0, size = sizeof ubr;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR", RRF_RT_REG_DWORD,
                     nullptr, &ubr, &size) != ERROR_SUCCESS)
        ubr = 0;
    return fmt::format("{}.{}.{}.{} Build {}.{}", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, ubr,
                       info.dwBuildNumber, ubr);
}

std::optional<std::string> hostName() {
    wchar_t buffer[256];
    DWORD size = std::size(buffer);
    if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) return std::nullopt;
    return fromWide(std::wstring_view(buffer, size));
}

// The address the route to the internet would leave from; a UDP "connect" sends nothing.
std::string getLocalIPWindows() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return "127.0.0.1";
    std::string ip = "127.0.0.1";
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(80);
        inet_pton(AF_INET, "8.8.8.8", &target.sin_addr);
        sockaddr_in local{};
        int length = sizeof local;
        char text[INET_ADDRSTRLEN];
        if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            ip = text;
        closesocket(s);
    }
    WSACleanup();
    return ip;
}

Json getBatteryPercentWindows() {
    auto answer = powershell("(Get-CimInstance -ClassName Win32_Battery -ErrorAction SilentlyContinue).EstimatedChargeRemaining");
    std::int64_t percent = 0;
    auto [end, error] = std::from_chars(answer.text.data(), answer.text.data() + answer.text.size(), percent);
    if (!answer.status || answer.text.empty() || error != std::errc() || end != answer.text.data() + answer.text.size())
        return "N/A";
    return percent;
}

class WindowsProcesses final : public Processes {
public:
    Result<std::vector<TaskInfo>> GetTaskList() override;
    Status KillProcess(std::int64_t pid) override;
    std::string RunTerminalCommand(const std::string& commandLine) override;
    JsonMap GetSystemInfo() override;
};

class WindowsApps final : public Apps {
public:
    Result<std::vector<RunningAppInfo>> GetRunningApps() override;
    Result<std::vector<AppInfo>> ListApps() override;
    Status LaunchApp(const std::string& name) override;
};

}  // namespace

Result<std::vector<TaskInfo>> WindowsProcesses::GetTaskList() {
    auto samples = sampleProcesses();
    if (!samples) return std::unexpected(samples.error());
    return aggregateTaskList(*samples);
}

Status WindowsProcesses::KillProcess(std::int64_t pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process) return fail("OpenProcess: {}", lastErrorText());
    bool terminated = TerminateProcess(process, 1);
    auto error = lastErrorText();
    CloseHandle(process);
    if (!terminated) return fail("TerminateProcess: {}", error);
    return ok;
}

Result<std::vector<RunningAppInfo>> WindowsApps::GetRunningApps() {
    auto answer = powershell(
        "Get-Process | Where-Object { $_.MainWindowTitle -ne '' } | Select-Object ProcessName,Id | "
        "ForEach-Object { \"$($_.ProcessName):$($_.Id)\" }");
    if (!answer.status) return std::unexpected(answer.status.error());
    std::vector<RunningAppInfo> apps;
    for (const auto& line : outputLines(answer.text)) {
        auto colon = line.rfind(':');
        if (colon == std::string::npos) continue;
        apps.push_back({line.substr(0, colon), leadingInteger(std::string_view(line).substr(colon + 1))});
    }
    std::stable_sort(apps.begin(), apps.end(), [](const RunningAppInfo& a, const RunningAppInfo& b) {
        return toLowerAscii(a.name) < toLowerAscii(b.name);
    });
    return apps;
}

Result<std::vector<AppInfo>> WindowsApps::ListApps() {
    auto answer = powershell(std::string(kStartMenuFolders) +
                             "$names = foreach ($folder in $folders) {\n"
                             "  if (Test-Path -LiteralPath $folder) {\n"
                             "    Get-ChildItem -LiteralPath $folder -Filter *.lnk -Recurse -ErrorAction SilentlyContinue |\n"
                             "      ForEach-Object { $_.BaseName }\n"
                             "  }\n"
                             "}\n"
                             "$names | Sort-Object -Unique");
    if (!answer.status) return std::unexpected(answer.status.error());
    std::vector<AppInfo> apps;
    for (auto& line : outputLines(answer.text)) apps.push_back({std::move(line)});
    return apps;
}

// The name reaches the script as an environment value and is compared as text: wildcard
// characters in it match only themselves.
Status WindowsApps::LaunchApp(const std::string& name) {
    return powershellAction(std::string(kStartMenuFolders) +
                                "$target = $env:QUORBIT_APP_NAME\n"
                                "$shortcut = $null\n"
                                "foreach ($folder in $folders) {\n"
                                "  if (-not (Test-Path -LiteralPath $folder)) { continue }\n"
                                "  $match = Get-ChildItem -LiteralPath $folder -Filter *.lnk -Recurse -ErrorAction SilentlyContinue |\n"
                                "    Where-Object { $_.BaseName -eq $target } | Select-Object -First 1\n"
                                "  if ($match) { $shortcut = $match.FullName; break }\n"
                                "}\n"
                                "if ($shortcut) { Invoke-Item -LiteralPath $shortcut } else { Start-Process -FilePath $target -ErrorAction Stop }",
                            {{"QUORBIT_APP_NAME", name}});
}

std::string WindowsProcesses::RunTerminalCommand(const std::string& commandLine) {
    // cmd.exe does not split its command line by the usual rules: quoted as one argument, a line
    // with quotes of its own would reach it with backslashes before them. /S takes exactly the
    // outer quotes away and runs the rest as typed.
    auto outcome = runProcess({.program = "cmd.exe",
                               .args = {"/S", "/C", "\"" + commandLine + "\""},
                               .output = ProcessSpec::Output::StdoutAndStderr,
                               .verbatimArgs = true,
                               .timeLimit = kCommandLineTimeLimit,
                               .outputLimit = kCommandLineOutputLimit});
    if (!outcome.status) return outcome.output + "\n" + outcome.status.error().message;
    return outcome.output;
}

JsonMap WindowsProcesses::GetSystemInfo() {
    JsonMap info;
    auto host = hostName();
    auto version = osVersionText();
    if (host && version) {
        info["hostname"] = *host;
        info["os_name"] = fmt::format("Windows {}", *version);
        info["os_version"] = *version;
    }
    auto model = powershell("(Get-CimInstance Win32_ComputerSystem).Model");
    info["model"] = model.status && !model.text.empty() ? model.text : "PC";
    info["ip"] = getLocalIPWindows();
    // The name WMI's Win32_Processor reports comes from this registry value.
    auto cpu = registryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                            L"ProcessorNameString");
    info["cpu"] = cpu.empty() ? "amd64" : cpu;
    MEMORYSTATUSEX memory{sizeof memory};
    if (GlobalMemoryStatusEx(&memory)) {
        info["memory_total"] = fmt::format("{} GB", memory.ullTotalPhys >> 30);
        info["memory_available"] = fmt::format("{} GB", memory.ullAvailPhys >> 30);
    }
    info["battery_percent"] = getBatteryPercentWindows();
    return info;
}

std::unique_ptr<Processes> makeProcesses() { return std::make_unique<WindowsProcesses>(); }
std::unique_ptr<Apps> makeApps() { return std::make_unique<WindowsApps>(); }

}  // namespace quorbit
