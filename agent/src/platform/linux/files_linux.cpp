// Files inside the home directory ($HOME), under the shared path policy; links are followed only
// as far as they stay inside home.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/local_time.hpp"
#include "core/utf8.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/path_policy.hpp"
#include "platform/platform.hpp"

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

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A path that the policy allows: the home directory held open and the path's part below it.
// Every later step opens relative to `home`, so that no link leads out of it.
struct HomePath {
    Descriptor home;
    std::string homeText;  // as $HOME names it
    std::string below;     // "" for home itself; cleaned, never with a ".." element
    std::string expanded;  // the path the messages name
};

// Names are bytes here, and a listing is UTF-8 text. A byte that is not part of valid UTF-8 is
// listed as U+EF00 plus its value (U+EF80 to U+EFFF, private use); the bytes of a name's own
// characters in that range are listed the same way, so every listed path turns back into the
// exact bytes of the name.
constexpr char32_t kRawByteBase = 0xEF00;

bool isRawByteMark(char32_t codePoint) { return codePoint >= kRawByteBase + 0x80 && codePoint <= kRawByteBase + 0xFF; }

std::string listedName(std::string_view raw) {
    std::string out;
    while (!raw.empty()) {
        size_t length = validUtf8Prefix(raw);
        auto decoded = length == 0 ? std::u32string() : decodeUtf8Lossy(raw.substr(0, length));
        if (length > 0 && !isRawByteMark(decoded[0])) {
            out.append(raw.substr(0, length));
        } else {
            length = std::max<size_t>(length, 1);
            for (unsigned char byte : raw.substr(0, length)) appendUtf8(out, kRawByteBase + byte);
        }
        raw.remove_prefix(length);
    }
    return out;
}

std::string rawPath(std::string_view listed) {
    std::string out;
    while (!listed.empty()) {
        size_t length = std::max<size_t>(validUtf8Prefix(listed), 1);
        auto decoded = decodeUtf8Lossy(listed.substr(0, length));
        if (length == 3 && isRawByteMark(decoded[0])) out.push_back(static_cast<char>(decoded[0] - kRawByteBase));
        else out.append(listed.substr(0, length));
        listed.remove_prefix(length);
    }
    return out;
}

Result<HomePath> allowedPath(const std::string& path) {
    auto home = homeDirectory();
    std::string expanded = expandPath(rawPath(path), home.value_or(""), kPosixPaths);
    auto below = pathBelowHome(expanded, home, workingDirectory(), kPosixPaths);
    if (!below) return std::unexpected(below.error());
    int fd = ::open(home->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError("open", *home);
    return HomePath{Descriptor(fd), *home, *below, expanded};
}

std::string joinBelow(const std::string& below, std::string_view name) {
    return below.empty() ? std::string(name) : below + "/" + std::string(name);
}

// openat2 with `resolve`; -1 and errno on failure (ENOSYS on kernels before 5.6).
int openResolved(int dir, const std::string& path, int flags, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = resolve;
    for (int attempt = 0;; ++attempt) {
        auto fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for a retry.
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN) || attempt == 8) return static_cast<int>(fd);
    }
}

// The link-free path below home that `below` names once its links are followed, or the
// refusal when they lead out of home.
Result<std::string> realPathBelowHome(const HomePath& at, const std::string& below) {
    std::error_code ec;
    auto realHome = std::filesystem::canonical(at.homeText, ec);
    if (ec) return systemError("open", at.homeText, ec.value());
    auto real = std::filesystem::canonical(std::filesystem::path(at.homeText) / below, ec);
    if (ec) return systemError("open", at.expanded, ec.value());
    auto realBelow = pathBelowHome(real.string(), realHome.string(), "/", kPosixPaths);
    if (!realBelow) return std::unexpected(realBelow.error());
    return realBelow->empty() ? "." : *realBelow;
}

// Opens `below` (relative to home) so that nothing outside home is reached. The kernel checks
// the whole lookup (RESOLVE_BENEATH). It refuses absolute links outright, even those that point
// back into home: those go by their real path, opened with no link on the way, so a link swapped
// in meanwhile fails. Kernels without openat2 get the real-path check alone.
Result<Descriptor> openBelowHome(const HomePath& at, const std::string& below, int flags) {
    std::string relative = below.empty() ? "." : below;
    int fd = openResolved(at.home.get(), relative, flags, RESOLVE_BENEATH);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EXDEV && errno != ENOSYS) return systemError("open", at.expanded);
    bool kernelChecks = errno == EXDEV;
    auto real = realPathBelowHome(at, relative);
    if (!real) return std::unexpected(real.error());
    fd = kernelChecks ? openResolved(at.home.get(), *real, flags, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS)
                      : ::openat(at.home.get(), real->c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return systemError("open", at.expanded);
    return Descriptor(fd);
}

// The directory that holds the path's last element, made with its missing ancestors (0755)
// when `create` is set; and that element's name.
Result<std::pair<Descriptor, std::string>> openParent(const HomePath& at, bool create) {
    auto slash = at.below.rfind('/');
    std::string parentBelow = slash == std::string::npos ? "" : at.below.substr(0, slash);
    std::string name = at.below.substr(slash == std::string::npos ? 0 : slash + 1);
    auto dir = openBelowHome(at, "", O_PATH | O_DIRECTORY);
    std::string reached;
    for (size_t from = 0; dir && from < parentBelow.size();) {
        auto end = std::min(parentBelow.find('/', from), parentBelow.size());
        std::string element = parentBelow.substr(from, end - from);
        // Made inside a directory already known to lie in home; an existing entry is kept as it is.
        if (create) ::mkdirat(dir->get(), element.c_str(), 0755);
        reached = joinBelow(reached, element);
        dir = openBelowHome(at, reached, O_PATH | O_DIRECTORY);
        from = end + 1;
    }
    if (!dir) return std::unexpected(dir.error());
    return std::pair{std::move(*dir), name};
}

std::string localMinute(std::time_t time) {
    std::tm local = localCalendar(time);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// An entry's metadata as the file operations see it: a link counts as what it points to, and
// a link that leads out of home or nowhere has none.
std::optional<struct stat> entryInfo(const HomePath& at, int dir, const std::string& name) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) return info;
    auto target = openBelowHome(at, joinBelow(at.below, name), O_PATH);
    if (!target || ::fstat(target->get(), &info) != 0) return std::nullopt;
    return info;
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

// A new file in `dir` that nobody else names; its descriptor and name.
Result<std::pair<Descriptor, std::string>> createTemporaryIn(int dir, const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        std::string temporary = temporaryFileName(attempt);
        int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return std::pair{Descriptor(fd), temporary};
        if (errno != EEXIST || attempt == 10) return systemError("open", path);
    }
}

class LinuxFileReader final : public FileReader {
public:
    LinuxFileReader(Descriptor file, std::uint64_t size, std::string path)
        : FileReader(size), file_(std::move(file)), path_(std::move(path)) {}

protected:
    Result<size_t> ReadSome(char* into, size_t size) override {
        while (true) {
            auto n = ::read(file_.get(), into, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return systemError("read", path_);
        }
    }

private:
    Descriptor file_;
    std::string path_;
};

// A temporary file beside the one it replaces on commit. Writeback of each piece starts at once, so
// the commit's sync finds little left to write.
class TemporaryFile final : public FileWriter {
public:
    TemporaryFile(Descriptor dir, std::string name, Descriptor file, std::string temporaryName, std::string expanded)
        : dir_(std::move(dir)), name_(std::move(name)), file_(std::move(file)),
          temporaryName_(std::move(temporaryName)), expanded_(std::move(expanded)) {}
    ~TemporaryFile() override {
        if (file_.get() < 0) return;
        file_ = Descriptor(-1);
        ::unlinkat(dir_.get(), temporaryName_.c_str(), 0);
    }

    Status Append(std::string_view bytes) override {
        if (auto written = writeAll(file_.get(), bytes, expanded_); !written) return written;
        ::sync_file_range(file_.get(), size_, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
        size_ += static_cast<off_t>(bytes.size());
        return ok;
    }

    Status Commit() override {
        Status committed = ok;
        if (::fsync(file_.get()) != 0) committed = systemError("sync", expanded_);
        if (::close(file_.release()) != 0 && committed) committed = systemError("close", expanded_);
        if (committed && ::renameat(dir_.get(), temporaryName_.c_str(), dir_.get(), name_.c_str()) != 0)
            committed = systemError("rename", expanded_);
        if (!committed) ::unlinkat(dir_.get(), temporaryName_.c_str(), 0);
        return committed;
    }

private:
    Descriptor dir_;
    std::string name_;
    Descriptor file_;
    std::string temporaryName_;
    std::string expanded_;
    off_t size_ = 0;
};

class LinuxFiles final : public Files {
public:
    Result<std::vector<FileEntry>> ListDirectory(const std::string& path) override;
    Result<std::unique_ptr<FileReader>> OpenFile(const std::string& path) override;
    Result<std::unique_ptr<FileWriter>> OpenWriter(const std::string& path) override;
    Status DeleteFile(const std::string& path) override;
};

}  // namespace

Result<std::vector<FileEntry>> LinuxFiles::ListDirectory(const std::string& path) {
    auto at = allowedPath(path);
    if (!at) return std::unexpected(at.error());
    auto dir = openBelowHome(*at, at->below, O_RDONLY | O_DIRECTORY);
    if (!dir) return std::unexpected(dir.error());
    DIR* handle = ::fdopendir(dir->get());
    if (!handle) return systemError("open", at->expanded);
    dir->release();  // the stream owns it now
    std::vector<std::string> names;
    while (auto* entry = ::readdir(handle))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());

    std::vector<FileEntry> entries;
    for (const auto& name : names) {
        auto info = entryInfo(*at, ::dirfd(handle), name);
        if (!info) continue;
        entries.push_back({listedName(name), S_ISDIR(info->st_mode), static_cast<std::int64_t>(info->st_size), localMinute(info->st_mtime)});
    }
    ::closedir(handle);
    return entries;
}

Result<std::unique_ptr<FileReader>> LinuxFiles::OpenFile(const std::string& path) {
    auto at = allowedPath(path);
    if (!at) return std::unexpected(at.error());
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    auto file = openBelowHome(*at, at->below, O_RDONLY | O_NONBLOCK);
    if (!file) return std::unexpected(file.error());
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return systemError("stat", at->expanded);
    if (S_ISDIR(info.st_mode)) return systemError("read", at->expanded, EISDIR);
    if (!S_ISREG(info.st_mode)) return fail("read {}: not a regular file", at->expanded);
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (auto allowed = checkReadSize(size); !allowed) return std::unexpected(allowed.error());
    return std::make_unique<LinuxFileReader>(std::move(*file), size, at->expanded);
}

// The old file stays whole until the new content is complete on disk: the bytes go to a
// temporary file beside it, which then replaces it in one rename.
// A link is written through to its target, which must lie in home (as reading follows it); the
// target keeps its mode.
Result<std::unique_ptr<FileWriter>> LinuxFiles::OpenWriter(const std::string& path) {
    auto at = allowedPath(path);
    if (!at) return std::unexpected(at.error());
    // A trailing separator names a directory, never the file that writing would make.
    if (at->below.empty() || path.ends_with('/')) return systemError("open", at->expanded, EISDIR);
    auto parent = openParent(*at, true);
    if (!parent) return std::unexpected(parent.error());
    struct stat entry {};
    if (::fstatat(parent->first.get(), parent->second.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(entry.st_mode)) {
        auto target = realPathBelowHome(*at, at->below);
        if (!target) return std::unexpected(target.error());
        at->below = *target;
        parent = openParent(*at, false);
        if (!parent) return std::unexpected(parent.error());
    }
    auto& [dir, name] = *parent;

    auto temporary = createTemporaryIn(dir.get(), at->expanded);
    if (!temporary) return std::unexpected(temporary.error());
    auto& [file, temporaryName] = *temporary;
    struct stat old {};
    if (::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        ::fchmod(file.get(), old.st_mode & 07777);
    return std::make_unique<TemporaryFile>(std::move(dir), std::move(name), std::move(file), std::move(temporaryName),
                                           std::move(at->expanded));
}

Status LinuxFiles::DeleteFile(const std::string& path) {
    auto at = allowedPath(path);
    if (!at) return std::unexpected(at.error());
    // Home itself is an entry of the directory above it.
    if (at->below.empty()) return fail("access restricted to home directory");
    auto parent = openParent(*at, false);
    if (!parent) return std::unexpected(parent.error());
    auto& [dir, name] = *parent;
    // The entry itself goes, a link included: the last element is never followed.
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) return ok;
    if (errno == EISDIR && ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) == 0) return ok;
    return systemError("remove", at->expanded);
}

std::unique_ptr<Files> makeFiles() { return std::make_unique<LinuxFiles>(); }

}  // namespace quorbit
