#pragma once
// What the now-playing state file means; the helper that writes it is platform-specific.
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace quorbit {

inline constexpr const char* kNowPlayingFileName = "quorbit-nowplaying.json";
inline constexpr const char* kNowPlayingLogName = "quorbit-nowplaying.log";

// Where this platform's helper writes the state file: the temporary directory.
std::string nowPlayingFilePath();

// state "stopped", empty app, title and artist.
JsonMap defaultNowPlaying();

// The file's object exactly as written (no defaults merged in); the defaults for anything that is
// not one JSON object, such as a file caught half written.
JsonMap nowPlayingFrom(std::string_view fileContent);

}  // namespace quorbit
