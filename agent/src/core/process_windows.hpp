#pragma once
// What the Windows process runner offers the rest of the Windows code besides runProcess.
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "core/error.hpp"

namespace quorbit {

// Starts `application` with `commandLine` and exactly these three handles
// as its standard ones; nothing else of the agent (sockets, files) is inherited. The caller owns
// the returned process and thread handles.
// `environment` entries are added to (or replace) the agent's own; `creationFlags` are added to
// CreateProcess's own.
Result<PROCESS_INFORMATION> createProcessWithHandles(const std::string& application, const std::string& commandLine,
                                                     HANDLE input, HANDLE output, HANDLE error,
                                                     const std::map<std::string, std::string>& environment = {},
                                                     DWORD creationFlags = 0);

// The null device, inheritable.
HANDLE openNullDevice(DWORD access);

// A job whose processes all end when its last handle closes, the agent's end included; null when
// none can be made. `killOnClose(job, false)` lets them outlive it after all.
HANDLE createKillOnCloseJob();
bool killOnClose(HANDLE job, bool enabled);

}  // namespace quorbit
