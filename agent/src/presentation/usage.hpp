#pragma once
// The agent's command line: it takes no arguments, only the conventional options.
#include <optional>
#include <span>

namespace quorbit {

// Answers --help/-h (usage, status 0), --version/-v (status 0) and anything else (a one-line error
// on standard error, status 2). Empty when there are no arguments and the agent should start.
std::optional<int> answerCommandLine(std::span<char* const> args);

}  // namespace quorbit
