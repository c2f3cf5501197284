#include "platform/windows/powershell.hpp"

#include "core/process.hpp"
#include "core/text.hpp"

#include <string_view>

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

std::string powershellLiteral(const std::string& text) {
    // ' and its typographic forms U+2018, U+2019, U+201A, U+201B all close a literal.
    static constexpr std::string_view quotes[] = {"'", "\u2018", "\u2019", "\u201a", "\u201b"};
    std::string out = "'";
    for (size_t i = 0; i < text.size();) {
        bool doubled = false;
        for (auto quote : quotes) {
            if (std::string_view(text).substr(i, quote.size()) == quote) {
                out.append(quote).append(quote);
                i += quote.size();
                doubled = true;
                break;
            }
        }
        if (!doubled) out.push_back(text[i++]);
    }
    out.push_back('\'');
    return out;
}

}  // namespace quorbit
