#pragma once
// What terminal sessions need of the operating system: a shell under a pseudo-terminal.
// POSIX: forkpty (platform/linux). Windows: ConPTY (platform/windows).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

// A session's pseudo-console, driven without blocking its callers. POSIX: the pseudo-terminal's
// descriptor on the agent's event loop. Windows: a reader and a writer thread over ConPTY's pipes,
// which are synchronous pipes made by CreatePipe (overlapped I/O would need named pipes made by
// hand, and a console that does not read still blocks nothing of the agent's this way).
class ptyIO {
public:
    // Gets each piece of output, in order, one at a time; false pauses the output until
    // ResumeOutput().
    using Output = std::function<bool(std::string_view piece)>;

    virtual ~ptyIO() = default;
    // Called once. `ended` runs once after the last piece: the shell ended or Close was called.
    // Both are let go of after that.
    virtual void StartOutput(Output output, std::function<void()> ended) = 0;
    // Any thread; harmless when the output is not paused.
    virtual void ResumeOutput() = 0;
    // Queues the bytes after earlier input and returns at once; the console takes what it can now
    // and the rest as the shell reads. Input the console refuses is lost, as typing would be.
    virtual void Write(std::string bytes) = 0;
    // Bytes given to Write that the console has not taken yet.
    virtual size_t InputWaiting() const = 0;
    virtual Status Resize(std::uint16_t cols, std::uint16_t rows) = 0;
    // Never waits: queued input is dropped and the output comes to its end.
    virtual Status Close() = 0;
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
