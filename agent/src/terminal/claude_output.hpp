#pragma once
// Output of sessions that run the claude tool: cleaned for a phone screen and watched for
// yes/no and allow/deny prompts.
#include <string>
#include <string_view>

namespace quorbit {

// Drops underline, overline and crossed-out attributes from colour sequences, and turns box
// drawing, block elements, Braille, typographic spaces and variation selectors into spaces.
// A colour sequence longer than kMaxColourParameters is left alone.
inline constexpr size_t kMaxColourParameters = 128;
std::string cleanForMobile(std::string_view text);

// Cleans output read by read as if it had come in one piece: a colour sequence cut off at the end
// of a read waits for the next one (at most kMaxColourParameters + 2 bytes wait).
class MobileCleaner {
public:
    // `text` holds whole characters (see Utf8Carry).
    std::string take(std::string_view text);
    const std::string& pending() const { return held_; }

private:
    std::string held_;
};

// The first prompt line among the last five lines, trimmed and without escape sequences, or "".
std::string detectClaudePrompt(std::string_view text);

// The cleaned output since the last reported prompt, kept short enough to scan after every chunk.
class PromptWindow {
public:
    static constexpr size_t kLimit = 2000;
    static constexpr size_t kKeep = 500;

    // Adds the chunk and scans; a prompt found is returned once and empties the window.
    std::string add(std::string_view chunk);
    const std::string& text() const { return window_; }

private:
    std::string window_;
};

}  // namespace quorbit
