#include <algorithm>

#include "core/win32_text.hpp"
#include "platform/path_policy.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_adapter.hpp"

namespace quorbit {
namespace {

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
    return expandPath(path, homeDirectory().value_or(""), kWindowsPaths);
}

Status validatePathWindows(const std::string& path) {
    return validatePath(path, homeDirectory(), workingDirectory(), kWindowsPaths);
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
    if (auto allowed = checkReadSize(size); !allowed) return std::unexpected(allowed.error());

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
