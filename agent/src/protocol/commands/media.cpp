// Media keys and the now-playing state.
#include <chrono>

#include "core/delayed_work.hpp"
#include "platform/key_names.hpp"
#include "protocol/command.hpp"

namespace quorbit {
namespace {

constexpr auto kMediaStateDelay = std::chrono::milliseconds(400);

struct MediaAction {
    std::string action;
    void fields(RequestFields& f) { f.text("action", action); }
};

JsonMap mediaState(NowPlaying& nowPlaying) {
    JsonMap state = nowPlaying.GetNowPlaying();
    state["type"] = "media_state";
    return state;
}

void mediaControl(CommandContext& c, const MediaAction& r) {
    for (NamedKey key : keysForMediaAction(r.action)) c.platform.input->Press(key);
    // Players need a moment to pick up the key before their new state is worth reporting. The
    // task owns copies of what it uses, so it may outlive this connection.
    DelayedWork::after(kMediaStateDelay, [send = c.send, &nowPlaying = *c.platform.nowPlaying] { send(mediaState(nowPlaying)); });
}

void reportMediaState(CommandContext& c, const NoFields&) { c.respond(mediaState(*c.platform.nowPlaying)); }

}  // namespace

namespace commands {

CommandList media() {
    return {
        {"media", mediaControl},
        {"get_media_state", reportMediaState},
    };
}

}  // namespace commands
}  // namespace quorbit
