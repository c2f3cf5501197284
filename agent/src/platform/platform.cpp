#include "platform/platform.hpp"

namespace quorbit {

Platform makePlatform() {
    return {
#ifdef _WIN32
        .name = "windows",
#else
        .name = "linux",
#endif
        .sound = makeSound(),
        .brightness = makeBrightness(),
        .input = makeInput(),
        .capture = makeCapture(),
        .screenFrames = openScreenFrames,
        .clipboard = makeClipboard(),
        .notifications = makeNotifications(),
        .power = makePower(),
        .network = makeNetwork(),
        .processes = makeProcesses(),
        .apps = makeApps(),
        .files = makeFiles(),
        .nowPlaying = makeNowPlaying(),
    };
}

}  // namespace quorbit
