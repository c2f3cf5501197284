#include "platform/windows/powershell.hpp"

#include <string_view>

#include "core/process.hpp"
#include "core/text.hpp"

namespace quorbit {
namespace {

// Without it PowerShell reads and writes its pipes in the console's code page (an OEM one on most
// PCs), and names outside it turn into question marks. A process without a console keeps its own.
constexpr std::string_view kUtf8Streams =
    "$utf8 = New-Object System.Text.UTF8Encoding $false\n"
    "try { [Console]::InputEncoding = $utf8 } catch {}\n"
    "try { [Console]::OutputEncoding = $utf8 } catch {}\n";

ProcessSpec powershellSpec(const std::string& script) {
    return {.program = "powershell.exe",
            .args = {"-NoProfile", "-NonInteractive", "-Command", std::string(kUtf8Streams) + script}};
}

}  // namespace

PowerShellOutput powershell(const std::string& script) {
    auto outcome = runProcess(powershellSpec(script));
    return {trimSpace(outcome.output), std::move(outcome.status)};
}

Status powershellAction(const std::string& script, std::map<std::string, std::string> environment) {
    auto spec = powershellSpec(script);
    spec.output = ProcessSpec::Output::Discard;
    spec.environment = std::move(environment);
    return runProcess(spec).status;
}

}  // namespace quorbit
