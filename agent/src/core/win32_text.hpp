#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary, and the system's wording of its error codes.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

// Fails on invalid UTF-8 or an embedded NUL (a Win32 string cannot carry one).
Result<std::wstring> toWide(std::string_view text);
std::string fromWide(std::wstring_view text);

// The system's message for a Win32 error code (GetLastError), without the trailing line break.
std::string systemErrorText(unsigned long code);
// Same for the calling thread's last error.
std::string lastErrorText();

// An environment variable as the process sees it now (not the C runtime's copy); empty when unset.
std::string environmentValue(const std::string& name);

}  // namespace quorbit
