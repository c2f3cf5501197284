#include <algorithm>

#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_adapter.hpp"

namespace quorbit {
namespace {

constexpr std::uint64_t kMaxReadBytes = 52428800;

std::string homeDirectory() { return environmentValue("USERPROFILE"); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Lexical cleaning: backslashes only, no empty or "." elements, ".." takes the element before it.
std::string cleanPath(const std::string& path) {
    std::string prefix;  // "C:" and the root backslash, or a UNC "\\server\share"
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        prefix = path.substr(0, 2);
        pos = 2;
    }
    bool rooted = pos < path.size() && isSeparator(path[pos]);
    std::vector<std::string> parts;
    while (pos < path.size()) {
        while (pos < path.size() && isSeparator(path[pos])) ++pos;
        size_t end = pos;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::string part = path.substr(pos, end - pos);
        pos = end;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
        else if (part == ".." && rooted) continue;
        else parts.push_back(part);
    }
    std::string out = prefix + (rooted ? "\\" : "");
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out.empty() ? "." : out;
}

// Relative paths are taken from the agent's working directory, then cleaned like any other.
Result<std::string> absolutePath(const std::string& path) {
    auto wide = toWide(path);
    if (!wide) return std::unexpected(wide.error());
    if (wide->empty()) wide = L".";
    DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
    if (size == 0) return fail("{}", lastErrorText());
    full.resize(size);
    return fromWide(full);
}

std::string lowerCase(const std::string& text) {
    auto wide = toWide(text);
    if (!wide || wide->empty()) return text;
    CharLowerBuffW(wide->data(), static_cast<DWORD>(wide->size()));
    return fromWide(*wide);
}

std::string fileError(std::string_view operation, const std::string& path) {
    return fmt::format("{} {}: {}", operation, path, lastErrorText());
}

std::string localMinute(const FILETIME& time) {
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&time, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute);
}

Result<std::wstring> checkedPath(const std::string& path) {
    if (auto allowed = validatePathWindows(path); !allowed) return std::unexpected(allowed.error());
    return toWide(path);
}

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace

std::string expandPathWindows(const std::string& path) {
    if (path.empty() || path == "~") return homeDirectory();
    if (path.size() >= 2 && path[0] == '~' && isSeparator(path[1]))
        return cleanPath(homeDirectory() + "\\" + path.substr(2));
    return path;
}

Status validatePathWindows(const std::string& path) {
    std::string home = homeDirectory();
    auto absolute = absolutePath(path);
    if (!absolute) return std::unexpected(absolute.error());
    if (path.find("..") != std::string::npos) return fail("path traversal not allowed");
    if (home.empty()) return fail("access restricted to home directory");
    std::string lowerPath = lowerCase(*absolute), lowerHome = lowerCase(home);
    if (lowerPath == lowerHome) return ok;
    if (lowerPath.starts_with(lowerHome) &&
        (isSeparator(lowerHome.back()) || isSeparator(lowerPath[lowerHome.size()])))
        return ok;
    return fail("access restricted to home directory");
}

Result<std::vector<FileEntry>> WindowsAdapter::ListDirectory(const std::string& requested) {
    std::string path = expandPathWindows(requested);
    auto wide = checkedPath(path);
    if (!wide) return std::unexpected(wide.error());
    std::wstring pattern = *wide;
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
    pattern += L'*';

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return fail("{}", fileError("open", path));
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

Result<std::string> WindowsAdapter::ReadFile(const std::string& requested) {
    std::string path = expandPathWindows(requested);
    auto wide = checkedPath(path);
    if (!wide) return std::unexpected(wide.error());
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &attributes))
        return fail("{}", fileError("GetFileAttributesEx", path));
    std::uint64_t size = (std::uint64_t{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow;
    if (size > kMaxReadBytes) return fail("file too large ({} MB, max 50 MB)", size / 1048576);

    FileHandle file(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail("{}", fileError("open", path));
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (true) {
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return fail("{}", fileError("read", path));
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

Status WindowsAdapter::WriteFile(const std::string& requested, const std::string& bytes) {
    std::string path = expandPathWindows(requested);
    auto wide = checkedPath(path);
    if (!wide) return std::unexpected(wide.error());
    // Missing parents are made first; a failure here shows in the write below.
    auto lastSeparator = wide->find_last_of(L"\\/");
    if (lastSeparator != std::wstring::npos) {
        for (size_t i = 0; i <= lastSeparator; ++i)
            if ((*wide)[i] == L'\\' || (*wide)[i] == L'/') CreateDirectoryW(wide->substr(0, i).c_str(), nullptr);
    }
    FileHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail("{}", fileError("open", path));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1 << 20));
        if (!::WriteFile(file.get(), rest.data(), chunk, &written, nullptr)) return fail("{}", fileError("write", path));
        rest.remove_prefix(written);
    }
    return ok;
}

Status WindowsAdapter::DeleteFile(const std::string& requested) {
    std::string path = expandPathWindows(requested);
    auto wide = checkedPath(path);
    if (!wide) return std::unexpected(wide.error());
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail("{}", fileError("remove", path));
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide->c_str()) : DeleteFileW(wide->c_str());
    if (!removed) return fail("{}", fileError("remove", path));
    return ok;
}

}  // namespace quorbit
