#include "platform/platform.hpp"

namespace quorbit {
namespace {

class CollectedFile final : public FileWriter {
public:
    CollectedFile(Files& files, std::string path) : files_(files), path_(std::move(path)) {}
    Status Append(std::string_view bytes) override {
        bytes_ += bytes;
        return ok;
    }
    Status Commit() override { return files_.WriteFile(path_, bytes_); }

private:
    Files& files_;
    std::string path_;
    std::string bytes_;
};

}  // namespace

Result<std::unique_ptr<FileWriter>> Files::OpenWriter(const std::string& path) {
    return std::make_unique<CollectedFile>(*this, path);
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
