#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/host.hpp"
#include "platform/windows/powershell.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {

// The banner's box and QR blocks are written as UTF-8; a console would show them in its own code
// page otherwise. (Output to pipes, as the companion reads it, is bytes either way.)
void prepareProcess() { SetConsoleOutputCP(CP_UTF8); }

void killStaleListener(int port) {
    std::string command = fmt::format(
        "for /f \"tokens=5\" %a in ('netstat -ano ^| findstr :{} ^| findstr LISTENING') do taskkill /F /PID %a",
        port);
    auto outcome = runProcess({.program = "cmd",
                               .args = {"/c", command},
                               .output = ProcessSpec::Output::StdoutAndStderr,
                               .verbatimArgs = true});  // cmd.exe would take escaped quotes literally
    if (outcome.status) logf("[STARTUP] Killed stale process on port {}: {}", port, trimSpace(outcome.output));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void startPermissionsCheck() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto outcome = runProcess({.program = "netsh",
                                   .args = {"advfirewall", "firewall", "show", "rule", "name=Quorbit Agent"}});
        bool missing = !outcome.status || toLowerAscii(outcome.output).find("no rules match") != std::string::npos;
        if (missing) {
            logf("[PERMISSIONS] Firewall rule for Quorbit Agent not found.");
            logf("[PERMISSIONS]   Fix: run launcher.bat as Administrator, or run:");
            logf("[PERMISSIONS]     netsh advfirewall firewall add rule name=\"Quorbit Agent\" dir=in "
                 "action=allow protocol=TCP localport=6969");
        } else {
            logf("[PERMISSIONS] Firewall rule present");
        }
    }).detach();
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
