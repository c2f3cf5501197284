#pragma once
// The operating system, behind small interfaces by concern, and the records they return.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/key_names.hpp"
#include "platform/pixels.hpp"

namespace quorbit {

struct TaskInfo {
    std::string name;
    std::int64_t pid = 0;
    std::string memory;  // share of physical memory in percent, one decimal ("3.2")
    Json toJson() const { return JsonRecord{{"name", name}, {"pid", pid}, {"memory", memory}}; }
};

struct RunningAppInfo {
    std::string name;
    std::int64_t pid = 0;
    Json toJson() const { return JsonRecord{{"name", name}, {"pid", pid}}; }
};

struct AppInfo {
    std::string name;
    Json toJson() const { return JsonRecord{{"name", name}}; }
};

struct FileEntry {
    std::string name;
    bool isDir = false;
    std::int64_t size = 0;
    std::string modified;  // local time, "2024-03-05 14:07"
    Json toJson() const {
        return JsonRecord{{"name", name}, {"is_dir", isDir}, {"size", size}, {"modified", modified}};
    }
};

// A level with the error that explains why it is only the fallback (50).
struct Level {
    std::int64_t percent = 50;
    Status status;
};

// Every operating-system operation, by concern. The commands hold the Platform and never touch the
// system themselves. All operations block until done and are safe to call concurrently.

class Sound {
public:
    virtual ~Sound() = default;
    virtual Level GetVolume() = 0;
    virtual Status SetVolume(std::int64_t percent) = 0;  // clamped to 0..100
    virtual Result<bool> IsMuted() = 0;
    virtual Status SetMute(bool muted) = 0;
};

class Brightness {
public:
    virtual ~Brightness() = default;
    virtual Level GetBrightness() = 0;
    virtual Status SetBrightness(std::int64_t percent) = 0;  // clamped to 0..100
};

enum class MouseButton : std::uint8_t { Left, Right };

// Pointer, keys and text as typed events; none of them ever fails. The phone's names for them are
// read by the commands.
class Input {
public:
    virtual ~Input() = default;
    virtual void MoveBy(std::int64_t dx, std::int64_t dy) = 0;  // only the low 32 bits of each count
    virtual void MoveTo(int x, int y) = 0;                       // in the virtual screen's pixels
    virtual void Click(MouseButton button) = 0;
    virtual void Press(NamedKey key) = 0;
    virtual void TypeText(const std::string& text) = 0;  // a text with a NUL types nothing
};

class Capture {
public:
    virtual ~Capture() = default;
    virtual Result<std::string> CaptureScreenshot() = 0;         // base64 JPEG, 1280 wide, quality 75
    virtual Result<std::string> CaptureScreenMirrorFrame() = 0;  // base64 JPEG, 960 wide, quality 45
};

// Where a picture of the screen lies on the virtual screen, in its pixels.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The primary screen for video, as it changes: one per video session, each with its own
// connection to the display. Not safe for concurrent use.
class ScreenFrames {
public:
    struct Picture {
        PixelView pixels;  // valid until the next grab; the pointer is drawn on it
        ScreenArea area;
        bool moreWaiting = false;  // changes arrived while this one was taken: look again soon
    };
    virtual ~ScreenFrames() = default;
    // A descriptor that turns readable when the screen may have changed; -1 when the caller
    // must look at a steady pace instead.
    virtual int changeSignal() = 0;
    // The screen when it changed since the last grab, or whenever `always`; nothing otherwise.
    virtual Result<std::optional<Picture>> grab(bool always) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual Result<std::string> GetClipboard() = 0;
    virtual Status SetClipboard(const std::string& text) = 0;
};

class Notifications {
public:
    virtual ~Notifications() = default;
    virtual Status ShowNotification(const std::string& title, const std::string& message) = 0;
};

class Power {
public:
    virtual ~Power() = default;
    virtual Status LockScreen() = 0;
    virtual Status Shutdown(const std::string& action) = 0;  // "shutdown", "restart", "sleep"
};

class Network {
public:
    virtual ~Network() = default;
    virtual Result<bool> GetWiFiState() = 0;
    virtual Status SetWiFi(bool enabled) = 0;
};

// Processes, one-shot command lines and the system's facts.
class Processes {
public:
    virtual ~Processes() = default;
    virtual Result<std::vector<TaskInfo>> GetTaskList() = 0;
    virtual Status KillProcess(std::int64_t pid) = 0;
    virtual std::string RunTerminalCommand(const std::string& commandLine) = 0;  // never fails
    virtual JsonMap GetSystemInfo() = 0;                                          // never fails
};

// Applications: those with windows, those that can be launched.
class Apps {
public:
    virtual ~Apps() = default;
    virtual Result<std::vector<RunningAppInfo>> GetRunningApps() = 0;
    virtual Result<std::vector<AppInfo>> ListApps() = 0;
    virtual Status LaunchApp(const std::string& name) = 0;
};

// An open file, read from its start. It gives no more than the size it had when opened, so a
// download sends what it announced; a file that shrank meanwhile ends early.
class FileReader {
public:
    explicit FileReader(std::uint64_t size) : size_(size), left_(size) {}
    virtual ~FileReader() = default;
    std::uint64_t Size() const { return size_; }
    // The next bytes, at most `most`; empty at the end.
    Result<std::string> Read(size_t most);

protected:
    // Up to `size` bytes into `into`, from where the last read ended; 0 at the end of the file.
    virtual Result<size_t> ReadSome(char* into, size_t size) = 0;

private:
    std::uint64_t size_;
    std::uint64_t left_;
};

// A file written as its bytes come: it replaces the file of its path only when committed, and one
// dropped uncommitted leaves that file as it was.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual Status Append(std::string_view bytes) = 0;
    virtual Status Commit() = 0;  // once, after the last Append
};

// Files inside the user's home directory; paths are expanded and checked here.
class Files {
public:
    virtual ~Files() = default;
    virtual Result<std::vector<FileEntry>> ListDirectory(const std::string& path) = 0;
    // A regular file of at most 50 MiB, to be read in pieces.
    virtual Result<std::unique_ptr<FileReader>> OpenFile(const std::string& path) = 0;
    Result<std::string> ReadFile(const std::string& path);  // the whole file, as opened
    // A file to write in pieces, beside the one of its path until committed.
    virtual Result<std::unique_ptr<FileWriter>> OpenWriter(const std::string& path) = 0;
    Status WriteFile(const std::string& path, std::string_view bytes);  // all at once
    virtual Status DeleteFile(const std::string& path) = 0;
};

class NowPlaying {
public:
    virtual ~NowPlaying() = default;
    virtual JsonMap GetNowPlaying() = 0;  // never fails; a new map each call
};

// Each concern as this executable's operating system provides it; defined in linux/ or windows/.
std::unique_ptr<Sound> makeSound();
std::unique_ptr<Brightness> makeBrightness();
std::unique_ptr<Input> makeInput();
std::unique_ptr<Capture> makeCapture();
Result<std::unique_ptr<ScreenFrames>> openScreenFrames();
std::unique_ptr<Clipboard> makeClipboard();
std::unique_ptr<Notifications> makeNotifications();
std::unique_ptr<Power> makePower();
std::unique_ptr<Network> makeNetwork();
std::unique_ptr<Processes> makeProcesses();
std::unique_ptr<Apps> makeApps();
std::unique_ptr<Files> makeFiles();
std::unique_ptr<NowPlaying> makeNowPlaying();

// The concerns gathered. makePlatform() fills every one; a test fills only those it uses, and one
// fake may serve several.
struct Platform {
    std::string name;  // "windows", "linux"
    std::shared_ptr<Sound> sound;
    std::shared_ptr<Brightness> brightness;
    std::shared_ptr<Input> input;
    std::shared_ptr<Capture> capture;
    Result<std::unique_ptr<ScreenFrames>> (*screenFrames)() = nullptr;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Notifications> notifications;
    std::shared_ptr<Power> power;
    std::shared_ptr<Network> network;
    std::shared_ptr<Processes> processes;
    std::shared_ptr<Apps> apps;
    std::shared_ptr<Files> files;
    std::shared_ptr<NowPlaying> nowPlaying;
};

// The platform this executable was built for, every concern from its factory.
Platform makePlatform();

}  // namespace quorbit
