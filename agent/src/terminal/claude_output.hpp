#pragma once
// Output of sessions that run the claude tool: cleaned for a phone screen and watched for
// yes/no and allow/deny prompts.
#include <string>
#include <string_view>

namespace quorbit {

// Drops underline, overline and crossed-out attributes from colour sequences, and turns box
// drawing, block elements, Braille, typographic spaces and variation selectors into spaces.
std::string cleanForMobile(std::string_view text);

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
