// Files inside the profile directory. The policy's textual test comes first; then every object
// is opened and the final path of its handle, with links and junctions resolved, must still lie
// inside the profile directory before anything is read, written or removed.
#include "platform/windows/files_windows.hpp"

#include <algorithm>
#include <utility>

#include "core/win32_text.hpp"
#include "platform/path_policy.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<std::string> homeDirectory() {
    auto home = environmentValue("USERPROFILE");
    return home.empty() ? std::nullopt : std::optional(home);
}

std::string workingDirectory() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(size, L'\0');
    dir.resize(GetCurrentDirectoryW(size, dir.data()));
    return fromWide(dir);
}

std::unexpected<Error> fileError(std::string_view operation, const std::string& path) {
    return fail("{} {}: {}", operation, path, lastErrorText());
}

std::unexpected<Error> restricted() { return fail("access restricted to home directory"); }

std::string localMinute(const FILETIME& time) {
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&time, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute);
}

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    FileHandle(FileHandle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
            h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

FileHandle open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return FileHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
}

// The handle's path with every link, junction and short name resolved ("\\?\C:\Users\Bob\x").
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length >= path.size()) {
        path.resize(length);
        length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    }
    path.resize(length < path.size() ? length : 0);
    return path;
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A path that the textual policy allows: the expanded path and its part below the profile.
struct HomePath {
    std::string expanded;
    std::wstring wide;
    std::wstring home;   // as USERPROFILE names it
    std::wstring below;  // "" for the profile itself; cleaned, backslashes only
};

Result<HomePath> allowedPath(const std::string& requested) {
    auto home = homeDirectory();
    std::string path = expandPath(requested, home.value_or(""), kWindowsPaths);
    auto below = pathBelowHome(path, home, workingDirectory(), kWindowsPaths);
    if (!below) return std::unexpected(below.error());
    HomePath at{path, {}, {}, {}};
    for (auto [text, wide] : {std::pair{&path, &at.wide}, {&*home, &at.home}, {&*below, &at.below}}) {
        auto converted = toWide(*text);
        if (!converted) return std::unexpected(converted.error());
        *wide = std::move(*converted);
    }
    return at;
}

// Whether the object behind `handle` is the profile directory (`itself`) or lies inside it.
enum class Place { itself, inside, outside };
Place placeOf(const HomePath& at, HANDLE handle) {
    auto home = open(at.home, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!home.valid()) return Place::outside;
    std::wstring base = finalPath(home.get()), path = finalPath(handle);
    if (base.empty() || path.empty()) return Place::outside;
    if (sameIgnoringCase(path, base)) return Place::itself;
    if (base.back() != L'\\') base += L'\\';
    if (path.size() > base.size() && sameIgnoringCase(std::wstring_view(path).substr(0, base.size()), base))
        return Place::inside;
    return Place::outside;
}

// Opens `path` and keeps the handle only when it leads to the profile or inside it.
Result<FileHandle> openInsideHome(const HomePath& at, const std::wstring& path, DWORD access, DWORD flags) {
    auto handle = open(path, access, OPEN_EXISTING, flags);
    if (!handle.valid()) return fileError("open", at.expanded);
    if (placeOf(at, handle.get()) == Place::outside) return restricted();
    return handle;
}

// The directory that holds the path's last element, made with its missing ancestors; each one
// is checked before anything is made inside it.
Status makeParents(const HomePath& at) {
    std::wstring reached = at.home;
    auto last = at.below.rfind(L'\\');
    if (last == std::wstring::npos) return ok;
    for (size_t from = 0; from <= last;) {
        size_t end = at.below.find(L'\\', from);
        if (reached.back() != L'\\') reached += L'\\';
        reached += at.below.substr(from, end - from);
        CreateDirectoryW(reached.c_str(), nullptr);  // an existing one is kept as it is
        auto dir = openInsideHome(at, reached, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
        if (!dir) return std::unexpected(dir.error());
        from = end + 1;
    }
    return ok;
}

Status writeAll(HANDLE file, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fileError("write", path);
        bytes.remove_prefix(written);
    }
    return ok;
}

class WindowsFileReader final : public FileReader {
public:
    WindowsFileReader(FileHandle file, std::uint64_t size, std::string path)
        : FileReader(size), file_(std::move(file)), path_(std::move(path)) {}

protected:
    Result<size_t> ReadSome(char* into, size_t size) override {
        DWORD n = 0;
        if (!::ReadFile(file_.get(), into, static_cast<DWORD>(std::min<size_t>(size, 1 << 20)), &n, nullptr))
            return fileError("read", path_);
        return n;
    }

private:
    FileHandle file_;
    std::string path_;
};

// A temporary file beside the one it replaces on commit; a file it replaces keeps its attributes
// and security. One dropped uncommitted goes, leaving the file as it was.
class TemporaryFile final : public FileWriter {
public:
    TemporaryFile(FileHandle file, std::wstring temporary, std::wstring target, bool replaces, std::string expanded)
        : file_(std::move(file)), temporary_(std::move(temporary)), target_(std::move(target)), replaces_(replaces),
          expanded_(std::move(expanded)) {}
    ~TemporaryFile() override {
        if (!file_.valid()) return;
        file_ = FileHandle(INVALID_HANDLE_VALUE);
        DeleteFileW(temporary_.c_str());
    }

    HANDLE handle() const { return file_.get(); }
    Status Append(std::string_view bytes) override { return writeAll(file_.get(), bytes, expanded_); }

    Status Commit() override {
        Status committed = ok;
        if (!FlushFileBuffers(file_.get())) committed = fileError("sync", expanded_);
        file_ = FileHandle(INVALID_HANDLE_VALUE);
        if (committed && !(replaces_ ? ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                                                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                                    nullptr, nullptr)
                                     : MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)))
            committed = fileError("rename", expanded_);
        if (!committed) DeleteFileW(temporary_.c_str());
        return committed;
    }

private:
    FileHandle file_;
    std::wstring temporary_;
    std::wstring target_;
    bool replaces_;
    std::string expanded_;
};

// A new file in the directory of `target` that nobody else names, with that name.
Result<std::pair<FileHandle, std::wstring>> createTemporaryBeside(const std::wstring& target, const std::string& path) {
    std::wstring dir = target.substr(0, target.rfind(L'\\') + 1);
    for (int attempt = 0;; ++attempt) {
        std::string ascii = temporaryFileName(attempt);
        std::wstring name = dir + std::wstring(ascii.begin(), ascii.end());
        auto file = open(name, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
        if (file.valid()) return std::pair{std::move(file), name};
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 10) return fileError("open", path);
    }
}

class WindowsFiles final : public Files {
public:
    Result<std::vector<FileEntry>> ListDirectory(const std::string& requested) override;
    Result<std::unique_ptr<FileReader>> OpenFile(const std::string& requested) override;
    Result<std::unique_ptr<FileWriter>> OpenWriter(const std::string& requested) override;
    Status DeleteFile(const std::string& requested) override;
};

}  // namespace

std::string expandPathWindows(const std::string& path) {
    return expandPath(path, homeDirectory().value_or(""), kWindowsPaths);
}

Status validatePathWindows(const std::string& path) {
    auto below = pathBelowHome(path, homeDirectory(), workingDirectory(), kWindowsPaths);
    if (!below) return std::unexpected(below.error());
    return ok;
}

Result<std::vector<FileEntry>> WindowsFiles::ListDirectory(const std::string& requested) {
    auto at = allowedPath(requested);
    if (!at) return std::unexpected(at.error());
    auto dir = openInsideHome(*at, at->wide, FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
    if (!dir) return std::unexpected(dir.error());
    // Listed by the checked final path, so a link swapped in meanwhile is not followed.
    std::wstring pattern = finalPath(dir->get());
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return fileError("open", at->expanded);
    std::vector<FileEntry> entries;
    do {
        std::string name = fromWide(found.cFileName);
        if (name.empty() || name[0] == '.') continue;  // also "." and ".."
        entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           static_cast<std::int64_t>((std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow),
                           localMinute(found.ftLastWriteTime)});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
}

Result<std::unique_ptr<FileReader>> WindowsFiles::OpenFile(const std::string& requested) {
    auto at = allowedPath(requested);
    if (!at) return std::unexpected(at.error());
    auto file = openInsideHome(*at, at->wide, GENERIC_READ, 0);
    if (!file) return std::unexpected(file.error());
    if (GetFileType(file->get()) != FILE_TYPE_DISK) return fail("read {}: not a regular file", at->expanded);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file->get(), &info)) return fileError("GetFileInformationByHandle", at->expanded);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("read {}: is a directory", at->expanded);
    auto size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (auto allowed = checkReadSize(size); !allowed) return std::unexpected(allowed.error());
    return std::make_unique<WindowsFileReader>(std::move(*file), size, at->expanded);
}

Result<std::unique_ptr<FileWriter>> WindowsFiles::OpenWriter(const std::string& requested) {
    auto at = allowedPath(requested);
    if (!at) return std::unexpected(at.error());
    if (auto parents = makeParents(*at); !parents) return std::unexpected(parents.error());

    // An existing file is opened through its links and checked; it is replaced where it really
    // lies. A new one is made in a checked directory, where a link left behind is not followed.
    std::wstring target = at->wide;
    auto existing = open(at->wide, GENERIC_WRITE, OPEN_EXISTING);
    bool replaces = existing.valid();
    if (replaces) {
        if (placeOf(*at, existing.get()) != Place::inside) return restricted();
        target = finalPath(existing.get());
        if (target.empty()) return fileError("open", at->expanded);
    } else {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return fileError("open", at->expanded);
        auto entry = open(at->wide, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
        if (entry.valid()) {
            SetLastError(ERROR_FILE_EXISTS);
            return fileError("open", at->expanded);
        }
    }
    auto temporary = createTemporaryBeside(target, at->expanded);
    if (!temporary) return std::unexpected(temporary.error());
    auto writer = std::make_unique<TemporaryFile>(std::move(temporary->first), std::move(temporary->second),
                                                  std::move(target), replaces, at->expanded);
    if (placeOf(*at, writer->handle()) != Place::inside) return restricted();  // the writer's end removes it
    return writer;
}

Status WindowsFiles::DeleteFile(const std::string& requested) {
    auto at = allowedPath(requested);
    if (!at) return std::unexpected(at.error());
    // The entry itself goes, a link included: its last element is not followed.
    auto entry = open(at->wide, DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!entry.valid()) return fileError("remove", at->expanded);
    // The profile itself is an entry of the directory above it.
    if (placeOf(*at, entry.get()) != Place::inside) return restricted();
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return fileError("remove", at->expanded);
    return ok;
}

std::unique_ptr<Files> makeFiles() { return std::make_unique<WindowsFiles>(); }

}  // namespace quorbit
