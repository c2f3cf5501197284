#include "platform/platform.hpp"

namespace quorbit {

Result<std::string> Files::ReadFile(const std::string& path) {
    auto file = OpenFile(path);
    if (!file) return std::unexpected(file.error());
    return (*file)->read((*file)->size());
}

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
