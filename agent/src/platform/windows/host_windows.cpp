#include <winsock2.h>

#include "platform/windows/win32.hpp"  // before anything that declares DeleteFile

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/ranges.h>

#include <iphlpapi.h>

#include "core/delayed_work.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/win32_text.hpp"
#include "platform/host.hpp"
#include "platform/windows/firewall.hpp"
#include "platform/windows/powershell.hpp"

namespace quorbit {

// The banner's box and QR blocks are written as UTF-8; a console would show them in its own code
// page otherwise. (Output to pipes, as the companion reads it, is bytes either way.)
void prepareProcess() { SetConsoleOutputCP(CP_UTF8); }

namespace {

// The processes listening on the TCP port, IPv4 and IPv6, as the system's own table names them.
std::set<DWORD> listenerProcesses(int port) {
    std::set<DWORD> pids;
    for (ULONG family : {AF_INET, AF_INET6}) {
        std::vector<unsigned char> table;
        DWORD size = 0;
        DWORD result = ERROR_INSUFFICIENT_BUFFER;
        // The table can grow between the size query and the read: a few tries.
        for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
            table.resize(size);
            result = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        }
        if (result != NO_ERROR) continue;
        auto portOf = [](DWORD field) { return ntohs(static_cast<u_short>(field)); };
        if (family == AF_INET) {
            auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
            for (DWORD i = 0; i < rows->dwNumEntries; ++i)
                if (portOf(rows->table[i].dwLocalPort) == port) pids.insert(rows->table[i].dwOwningPid);
        } else {
            auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
            for (DWORD i = 0; i < rows->dwNumEntries; ++i)
                if (portOf(rows->table[i].dwLocalPort) == port) pids.insert(rows->table[i].dwOwningPid);
        }
    }
    return pids;
}

// The program's file name, for the log: what was ended, not only its number.
std::string programName(HANDLE process) {
    wchar_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) return "unknown program";
    std::wstring_view full(path, size);
    return fromWide(full.substr(full.find_last_of(L"\\/") + 1));
}

// Ends the process and waits a moment for it to be gone, so that its socket is closed; the
// program's name when it was ended.
std::optional<std::string> endProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process) return std::nullopt;
    std::string name = programName(process);
    bool ended = TerminateProcess(process, 1);
    if (ended) WaitForSingleObject(process, 2000);
    CloseHandle(process);
    if (!ended) return std::nullopt;
    return name;
}

}  // namespace

void killStaleListener(int port) {
    std::string killed;
    for (DWORD pid : listenerProcesses(port)) {
        // 0 is no process (the idle one, or an owner the system does not know).
        if (pid == 0 || pid == GetCurrentProcessId()) continue;
        auto name = endProcess(pid);
        if (!name) continue;
        if (!killed.empty()) killed += ", ";
        killed += fmt::format("killed PID {} ({})", pid, *name);
    }
    if (!killed.empty()) logf("[STARTUP] Killed stale process on port {}: {}", port, killed);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void startPermissionsCheck() {
    DelayedWork::after(std::chrono::seconds(2), [] {
        auto outcome = runProcess({.program = "netsh",
                                   .args = {"advfirewall", "firewall", "show", "rule", "name=Quorbit Agent"}});
        bool missing = !outcome.status || toLowerAscii(outcome.output).find("no rules match") != std::string::npos;
        if (missing) {
            logf("[PERMISSIONS] Firewall rule for Quorbit Agent not found.");
            logf("[PERMISSIONS]   Fix: run this in a terminal opened as Administrator:");
            logf("[PERMISSIONS]     netsh advfirewall firewall add rule name=\"Quorbit Agent\" dir=in "
                 "action=allow protocol=TCP localport=6969");
        } else if (auto uncovered = firewallProfilesNotCovered("Quorbit Agent"); !uncovered.empty()) {
            // The companion shows this line's text after the tag to the person at the PC.
            logf("[PERMISSIONS] Phones cannot reach this PC: Windows calls this network {}, and the firewall rule "
                 "for Quorbit Agent does not cover {} networks. If this is your own network, make it private in "
                 "Windows' network settings.",
                 fmt::join(uncovered, " and "), fmt::join(uncovered, " or "));
        } else {
            logf("[PERMISSIONS] Firewall rule present");
        }
    });
}

namespace {

std::string doubleQuotes(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    return out;
}

}  // namespace

void showPairingNotices(const std::string& code, const std::string& localIP, const std::string& signalingURL) {
    std::string displayCode = code.size() == 6
                                  ? fmt::format("{} {} {}", code.substr(0, 2), code.substr(2, 2), code.substr(4, 2))
                                  : code;
    std::string mode = signalingURL.empty() ? "LAN Only" : "LAN + Remote";
    const std::string br = "`n";
    std::string message = fmt::format(
        "Pairing Code:  {}{}Local IP:  {}{}Mode:  {}{}{}Enter this code in the Quorbit mobile app to pair.",
        displayCode, br, localIP, br, mode, br, br);
    std::string dialog = fmt::format(
        "Add-Type -AssemblyName PresentationFramework; [System.Windows.MessageBox]::Show(\"{}\", "
        "\"Quorbit Agent \u2014 Pairing Code\") | Out-Null",
        message);
    std::thread([dialog] { (void)powershellAction(dialog); }).detach();

    std::string toast = fmt::format(
        "\nif (Get-Module -ListAvailable -Name BurntToast) {{\n"
        "  Import-Module BurntToast -ErrorAction SilentlyContinue\n"
        "  New-BurntToastNotification -Text \"{}\",\"{}\"\n"
        "}}",
        doubleQuotes("Quorbit Agent"), doubleQuotes(fmt::format("Running. Pairing code: {}", code)));
    (void)powershellAction(toast);
}

}  // namespace quorbit
