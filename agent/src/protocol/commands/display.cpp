// The display: its brightness and screenshots.
#include "protocol/commands/level.hpp"
#include "protocol/reply_pieces.hpp"

namespace quorbit {
namespace {

void setBrightness(CommandContext& c, const SetLevel& r) {
    setLevel(c, "brightness", "Brightness", r.level, [&](auto level) { return c.platform.brightness->SetBrightness(level); });
}

void reportBrightness(CommandContext& c, const NoFields&) {
    c.respond({{"type", "brightness_status"}, {"value", c.platform.brightness->GetBrightness().percent}});
}

void sendScreenshot(CommandContext& c, const NoFields&) {
    logLine("[HANDLER] Capturing screenshot");
    auto picture = c.platform.capture->CaptureScreenshot();
    if (!picture) return c.respondError(picture.error());
    sendInPieces(c.send, *picture, {}, "screenshot_data", "screenshot_chunk");
}

}  // namespace

namespace commands {

CommandList display() {
    return {
        {"brightness", setBrightness},
        {"get_brightness", reportBrightness},
        {"screenshot", sendScreenshot},
    };
}

}  // namespace commands

}  // namespace quorbit
