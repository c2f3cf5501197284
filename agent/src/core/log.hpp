#pragma once
// The agent's one logger: standard error, "2006/01/02 15:04:05 " prefix, no levels.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quorbit {

// Writes one line: the caller's text cut to kMaxLogText bytes, with control characters and
// bytes that are not UTF-8 escaped, so that text from outside can neither flood the log nor
// forge lines in it.
void logLine(std::string_view text);

inline constexpr std::size_t kMaxLogText = 2000;

// The form logLine writes `text` in: one trailing line feed dropped, then escaped and cut with
// a note of what was left out.
std::string boundedLogText(std::string_view text);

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
