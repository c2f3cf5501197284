#pragma once
// The Windows command-line convention: how an argument list becomes one command line that
// CommandLineToArgvW (and the C runtime) split back into the same arguments.
#include <string>
#include <string_view>
#include <vector>

namespace quorbit {

// One argument, quoted when it is empty or holds a blank, a tab or a double quote.
std::string quoteWindowsArg(std::string_view arg);
// The arguments, each quoted, joined by single blanks.
std::string windowsCommandLine(const std::vector<std::string>& args);

}  // namespace quorbit
