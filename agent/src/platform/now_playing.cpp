#include "platform/now_playing.hpp"

#include "core/json_parse.hpp"

namespace quorbit {

JsonMap defaultNowPlaying() { return {{"state", "stopped"}, {"app", ""}, {"title", ""}, {"artist", ""}}; }

JsonMap nowPlayingFrom(std::string_view fileContent) {
    auto parsed = parseJson(fileContent);
    if (!parsed || !parsed->is<JsonMap>()) return defaultNowPlaying();
    return std::move(parsed->as<JsonMap>());
}

}  // namespace quorbit
