#include "core/win32_text.hpp"

#include <windows.h>

#include "core/text.hpp"

namespace quorbit {

Result<std::wstring> toWide(std::string_view text) {
    if (text.empty()) return std::wstring();
    if (text.find('\0') != std::string_view::npos) return fail("invalid argument: text contains NUL");
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return fail("invalid UTF-8 text: {}", lastErrorText());
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string fromWide(std::wstring_view text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string systemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return fmt::format("Win32 error {}", code);
    std::string text = trimSpace(fromWide(std::wstring_view(buffer, length)));
    LocalFree(buffer);
    return text;
}

std::string lastErrorText() { return systemErrorText(GetLastError()); }

std::string environmentValue(const std::string& name) {
    auto wideName = toWide(name);
    if (!wideName) return {};
    DWORD size = GetEnvironmentVariableW(wideName->c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(wideName->c_str(), value.data(), size);
    value.resize(got);
    return fromWide(value);
}

}  // namespace quorbit
