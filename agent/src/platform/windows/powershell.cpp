#include "platform/windows/powershell.hpp"

#include "core/process.hpp"
#include "core/text.hpp"

namespace quorbit {
namespace {

ProcessSpec powershellSpec(const std::string& script) {
    return {.program = "powershell.exe",
            .args = {"-NoProfile", "-NonInteractive", "-Command", script}};
}

}  // namespace

PowerShellOutput powershell(const std::string& script) {
    auto outcome = runProcess(powershellSpec(script));
    return {trimSpace(outcome.output), std::move(outcome.status)};
}

Status powershellAction(const std::string& script, std::optional<std::string> input) {
    auto spec = powershellSpec(script);
    spec.output = ProcessSpec::Output::Discard;
    spec.input = std::move(input);
    return runProcess(spec).status;
}

}  // namespace quorbit
