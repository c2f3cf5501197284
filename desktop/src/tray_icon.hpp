#pragma once
// Where the companion's tray icon lies: under share/quorbit beside bin/ when installed on Linux,
// else in data/assets beside the executable (a build, and every Windows installation). Plain C++,
// so that the installer's test runs this same lookup under Wine without the companion's Qt.
#include <filesystem>
#include <optional>

std::optional<std::filesystem::path> findTrayIcon(const std::filesystem::path& programDir);
