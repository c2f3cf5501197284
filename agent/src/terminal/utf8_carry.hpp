#pragma once
// Keeps characters whole across reads of terminal output.
#include <string>
#include <string_view>

namespace quorbit {

// An unfinished character at the end of a read waits for the next read. A byte that can never
// become part of a valid character is passed on as U+FFFD, so the carry holds at most three
// bytes and the output behind such a byte still flows.
class Utf8Carry {
public:
    // Whole characters of the carry followed by `bytes`; empty while a character is incomplete.
    std::string take(std::string_view bytes);
    const std::string& pending() const { return carry_; }

private:
    std::string carry_;
};

// Length of the unfinished but still possible character at the end of `bytes` (0 to 3).
size_t incompleteUtf8Suffix(std::string_view bytes);

}  // namespace quorbit
