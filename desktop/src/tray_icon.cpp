#include "tray_icon.hpp"

#include <system_error>

std::optional<std::filesystem::path> findTrayIcon(const std::filesystem::path& programDir) {
    for (const auto& icon : {programDir.parent_path() / "share" / "quorbit" / "assets" / "tray_icon.png",
                             programDir / "data" / "assets" / "tray_icon.png"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(icon, error)) return icon.lexically_normal();
    }
    return std::nullopt;
}
