#pragma once
// What the Windows process runner offers the rest of the Windows code besides runProcess.
#include <string>
#include <vector>

#include <windows.h>

#include "core/error.hpp"

namespace quorbit {

// Starts `application` with `commandLine` and exactly these three handles
// as its standard ones; nothing else of the agent (sockets, files) is inherited. The caller owns
// the returned process and thread handles.
Result<PROCESS_INFORMATION> createProcessWithHandles(const std::string& application, const std::string& commandLine,
                                                     HANDLE input, HANDLE output, HANDLE error);

// The null device, inheritable.
HANDLE openNullDevice(DWORD access);

}  // namespace quorbit
