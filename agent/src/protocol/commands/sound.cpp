// Sound: the volume and the mute switch.
#include "protocol/commands/level.hpp"

namespace quorbit {
namespace {

void setVolume(CommandContext& c, const SetLevel& r) {
    setLevel(c, "volume", "Volume", r.level, [&](auto level) { return c.platform.sound->SetVolume(level); });
}

void reportVolume(CommandContext& c, const NoFields&) {
    c.respond({{"type", "volume_status"}, {"value", c.platform.sound->GetVolume().percent}});
}

void toggleMute(CommandContext& c, const NoFields&) {
    auto muted = c.platform.sound->IsMuted();
    if (!muted) return c.respondError(muted.error());
    (void)c.platform.sound->SetMute(!*muted);
}

}  // namespace

namespace commands {

CommandList sound() {
    return {
        {"volume", setVolume},
        {"get_volume", reportVolume},
        {"mute", toggleMute},
    };
}

}  // namespace commands

}  // namespace quorbit
