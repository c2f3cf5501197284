#include "platform/platform.hpp"

#include <algorithm>

namespace quorbit {

Result<std::string> FileReader::Read(size_t most) {
    std::string bytes(static_cast<size_t>(std::min<std::uint64_t>(most, left_)), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        auto n = ReadSome(bytes.data() + got, bytes.size() - got);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        got += *n;
    }
    bytes.resize(got);
    left_ -= got;
    return bytes;
}

Result<std::string> Files::ReadFile(const std::string& path) {
    auto file = OpenFile(path);
    if (!file) return std::unexpected(file.error());
    return (*file)->Read((*file)->Size());
}

Status Files::WriteFile(const std::string& path, std::string_view bytes) {
    auto file = OpenWriter(path);
    if (!file) return std::unexpected(file.error());
    if (auto appended = (*file)->Append(bytes); !appended) return appended;
    return (*file)->Commit();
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
