// Files inside the home directory ($HOME), under the shared path policy.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/local_time.hpp"
#include "core/random.hpp"
#include "platform/linux/linux_adapter.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/path_policy.hpp"

namespace quorbit {
namespace {

std::optional<std::string> homeDirectory() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::string(home);
}

std::string workingDirectory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string("/") : cwd.string();
}

// The expanded path when the policy allows it.
Result<std::string> allowedPath(const std::string& path) {
    auto home = homeDirectory();
    std::string expanded = expandPath(path, home.value_or(""), kPosixPaths);
    if (auto allowed = validatePath(expanded, home, workingDirectory(), kPosixPaths); !allowed)
        return std::unexpected(allowed.error());
    return expanded;
}

std::string localMinute(std::time_t time) {
    std::tm local = localCalendar(time);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return systemError("write", path);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return ok;
}

// A new file beside `path` that nobody else names; its descriptor and name.
Result<std::pair<int, std::string>> createTemporaryBeside(const std::string& path) {
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (int attempt = 0;; ++attempt) {
        std::string name = fmt::format("{}.{}.", dir, base);
        for (unsigned char byte : secureRandomBytes(6).value_or(std::to_string(attempt))) name += fmt::format("{:02x}", byte);
        name += ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return std::pair{fd, name};
        if (errno != EEXIST || attempt == 10) return systemError("open", name);
    }
}

}  // namespace

Result<std::vector<FileEntry>> LinuxAdapter::ListDirectory(const std::string& path) {
    auto dir = allowedPath(path);
    if (!dir) return std::unexpected(dir.error());
    DIR* handle = ::opendir(dir->c_str());
    if (!handle) return systemError("open", *dir);
    std::vector<std::string> names;
    while (auto* entry = ::readdir(handle))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(handle);
    std::sort(names.begin(), names.end());

    std::vector<FileEntry> entries;
    for (const auto& name : names) {
        struct stat info {};
        if (::stat((*dir + "/" + name).c_str(), &info) != 0) continue;
        entries.push_back({name, S_ISDIR(info.st_mode), static_cast<std::int64_t>(info.st_size), localMinute(info.st_mtime)});
    }
    return entries;
}

Result<std::string> LinuxAdapter::ReadFile(const std::string& path) {
    auto file = allowedPath(path);
    if (!file) return std::unexpected(file.error());
    struct stat info {};
    if (::stat(file->c_str(), &info) != 0) return systemError("stat", *file);
    if (auto size = checkReadSize(static_cast<std::uint64_t>(info.st_size)); !size) return std::unexpected(size.error());
    int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError("open", *file);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return systemError("read", *file, error);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        // A file that grows while being read still stops at the limit.
        if (auto size = checkReadSize(bytes.size()); !size) {
            ::close(fd);
            return std::unexpected(size.error());
        }
    }
    ::close(fd);
    return bytes;
}

// The old file stays whole until the new content is complete on disk: the bytes go to a
// temporary file beside it, which then replaces it in one rename.
Status LinuxAdapter::WriteFile(const std::string& path, const std::string& bytes) {
    auto file = allowedPath(path);
    if (!file) return std::unexpected(file.error());
    std::error_code ignored;  // a parent that cannot be made shows up as the open error below
    std::filesystem::create_directories(std::filesystem::path(*file).parent_path(), ignored);

    auto temporary = createTemporaryBeside(*file);
    if (!temporary) return std::unexpected(temporary.error());
    auto [fd, name] = *temporary;
    struct stat old {};
    if (::stat(file->c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    Status written = writeAll(fd, bytes, *file);
    if (written && ::fsync(fd) != 0) written = systemError("sync", *file);
    if (::close(fd) != 0 && written) written = systemError("close", *file);
    if (written && ::rename(name.c_str(), file->c_str()) != 0) written = systemError("rename", *file);
    if (!written) ::unlink(name.c_str());
    return written;
}

Status LinuxAdapter::DeleteFile(const std::string& path) {
    auto file = allowedPath(path);
    if (!file) return std::unexpected(file.error());
    if (std::remove(file->c_str()) != 0) return systemError("remove", *file);
    return ok;
}

}  // namespace quorbit
