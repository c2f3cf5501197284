#pragma once
// PowerShell query and action: a fresh powershell.exe per call, through the shared runner. Every
// script runs with standard input and output in UTF-8, whatever the console's code page.
#include <map>
#include <string>

#include "core/error.hpp"

namespace quorbit {

struct PowerShellOutput {
    std::string text;  // standard output, trimmed; callers ignore it when status fails
    Status status;
};

// Standard output collected and trimmed; standard error discarded.
PowerShellOutput powershell(const std::string& script);

// No output wanted. Texts from outside reach the script as `environment` values ($env:NAME), never
// as part of the script.
Status powershellAction(const std::string& script, std::map<std::string, std::string> environment = {});

}  // namespace quorbit
