#pragma once
// What terminal sessions need of the operating system: a shell under a pseudo-terminal.
// POSIX: forkpty (platform/linux). Windows: ConPTY (platform/windows).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

// A session's pseudo-console. Read blocks until output is there; after Close a blocked Read
// returns. Write, Resize and Close are serialised by the session's lock; Read runs beside them.
class ptyIO {
public:
    virtual ~ptyIO() = default;
    virtual Status Close() = 0;
    // Bytes read; 0 means end of stream.
    virtual Result<size_t> Read(std::span<char> buffer) = 0;
    virtual Status Resize(std::uint16_t cols, std::uint16_t rows) = 0;
    virtual Result<size_t> Write(std::string_view bytes) = 0;
};

// The shell's process where the backend hands one out (POSIX: its pid); none on Windows, where
// closing the console ends the shell.
using PtyProcess = std::optional<std::int64_t>;

struct StartedPty {
    std::unique_ptr<ptyIO> io;
    PtyProcess process;
};

std::string defaultShell();
Result<StartedPty> platformStartPTY(const std::string& shell, std::uint16_t cols, std::uint16_t rows);
// Ends the process at once without blocking the caller; nothing happens without a process.
void terminateProcess(PtyProcess process);

}  // namespace quorbit
