#pragma once
// The agent's one logger: standard error, "2006/01/02 15:04:05 " prefix, no levels.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quorbit {

void logLine(std::string_view text);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Writes to standard output without the log prefix, unbuffered (banner and the few stdout lines).
void printOut(std::string_view text);

// A duration in its natural text form: "333ms", "30s", "1m0s", "10m0s".
std::string formatDuration(std::chrono::milliseconds duration);

// A text in double quotes with escapes, as %q writes it.
std::string quoted(std::string_view text);

}  // namespace quorbit
