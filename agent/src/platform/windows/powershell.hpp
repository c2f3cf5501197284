#pragma once
// PowerShell query and action: a fresh powershell.exe per call, through the shared runner.
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quorbit {

struct PowerShellOutput {
    std::string text;  // standard output, trimmed; callers ignore it when status fails
    Status status;
};

// Standard output collected and trimmed; standard error discarded.
PowerShellOutput powershell(const std::string& script);

// No output wanted; standard input supplied when given.
Status powershellAction(const std::string& script, std::optional<std::string> input = std::nullopt);

// A PowerShell single-quoted literal of the text, taken character for character: no expansion,
// no escapes. Every quote character that PowerShell reads as a single quote is doubled.
std::string powershellLiteral(const std::string& text);

}  // namespace quorbit
