#pragma once
// Applications as XDG desktop entries (the .desktop files under each data directory's
// "applications" folder).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit {

struct DesktopEntry {
    std::string name;  // Name=
    std::string exec;  // Exec=
    std::filesystem::path file;
};

// Visible application entries in precedence order: $XDG_DATA_HOME before $XDG_DATA_DIRS, and a
// user's file hides a system file of the same desktop id. Hidden and NoDisplay entries are left out.
std::vector<DesktopEntry> desktopEntries();

// Exec= split into the program and its arguments, field codes expanded or removed.
std::vector<std::string> execArguments(const DesktopEntry& entry);

// `pattern` with "*" (any run) and "?" (any one character), without regard to ASCII case.
bool wildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace quorbit
