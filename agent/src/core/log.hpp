#pragma once
// The agent's one logger: standard error, each line starting with the local date and time as
// "YYYY/MM/DD hh:mm:ss " (for example "2024/03/07 09:05:01 "), no levels.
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

// While one lives, the lines this thread logs are held and leave together when it ends, in
// order: a keystroke reaches the shell before the line that records it reaches the disk.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

private:
    bool outermost_;
    std::string lines_;
};

// The form logLine writes `text` in: one trailing line feed dropped, then escaped and cut with
// a note of what was left out.
std::string boundedLogText(std::string_view text);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    fmt::memory_buffer line;  // most lines fit in its own bytes: no allocation
    fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
    logLine(std::string_view(line.data(), line.size()));
}

// Writes to standard output without the log prefix, unbuffered (banner and the few stdout lines).
void printOut(std::string_view text);

// A duration in words of units: under a second "333ms" ("0s" for none); otherwise hours, minutes
// and seconds from the largest unit that is not zero, seconds with up to three decimals and no
// trailing zeros: "30s", "1.5s", "1m0s", "2h0m5s".
std::string formatDuration(std::chrono::milliseconds duration);

// The text in double quotes for a log line: " and \ get a backslash; line feed, carriage return,
// tab, bell, backspace, form feed and vertical tab are written \n \r \t \a \b \f \v; other
// control characters as \x and two hex digits; bytes that are not UTF-8 as U+FFFD; the rest as is.
std::string quoted(std::string_view text);

}  // namespace quorbit
