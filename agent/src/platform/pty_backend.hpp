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

// A session's pseudo-console. Read (the session's reader) and Write (its input writer) block until
// done and run beside each other and beside Resize or Close, which the session's lock keeps apart.
// Close never waits: it makes a blocked Write fail and lets Read come to the end of the output.
class ptyIO {
public:
    virtual ~ptyIO() = default;
    virtual Status Close() = 0;
    // Bytes read; 0 means end of stream. After Close, output the console still had may come first.
    virtual Result<size_t> Read(std::span<char> buffer) = 0;
    virtual Status Resize(std::uint16_t cols, std::uint16_t rows) = 0;
    // All of the bytes, or an error.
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
