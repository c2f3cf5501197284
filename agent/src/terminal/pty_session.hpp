#pragma once
// One terminal session: a shell under a pseudo-console, its bounded scrollback and the send
// function of the client that last attached to it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/send_func.hpp"
#include "platform/pty_backend.hpp"

namespace quorbit {

inline constexpr size_t kScrollbackLimit = 51200;
// Typed input that the shell has not read yet. A paste that does not fit is refused whole.
inline constexpr size_t kInputQueueLimit = 4 << 20;

class PTYSession : public std::enable_shared_from_this<PTYSession> {
    struct Passkey {};

public:
    static std::shared_ptr<PTYSession> Open(std::string sessionID, std::string title, bool isClaude, StartedPty pty);
    PTYSession(Passkey, std::string sessionID, std::string title, bool isClaude, StartedPty pty);
    PTYSession(const PTYSession&) = delete;
    PTYSession& operator=(const PTYSession&) = delete;

    const std::string SessionID;
    const std::string Title;
    const bool IsClaudeSession;
    const std::chrono::system_clock::time_point CreatedAt;

    void AppendScrollback(std::string_view bytes);
    std::string GetScrollback() const;
    void UpdateSendFunc(SendFunc sendFunc);
    // Queues the reply on the current send function, outside the lock, never waiting for room;
    // dropped when there is none.
    void send(const JsonMap& reply) const;
    // The same for one piece of output, as "pty_output".
    void sendOutput(std::string_view text) const;
    // True when the phone's queue has room for more output; else false, and the console's output
    // resumes once there is room.
    bool roomForOutput();
    // Queues the text for the shell and returns at once; refuses it whole when the queue is full.
    Status Write(std::string_view text);
    Status Resize(std::uint16_t cols, std::uint16_t rows);
    bool IsAlive() const;
    // Marks the session closed and ends its console without waiting for anything: input still
    // queued is dropped, and the reader sees the end of the output.
    void Close();
    // The output has ended: the session is closed and lets go of its console, so that the
    // console's descriptors go while the session is still remembered as finished.
    void Ended();
    // Waits, until `deadline` at most, for a streaming session's output to end (and so for its
    // phone to have been told it closed); true at once for a session whose output never started.
    bool WaitEnded(std::chrono::steady_clock::time_point deadline);

    void SetClaudeArgs(std::string args);
    // Test-and-set of the launch flag: the arguments for the one caller that launches, else none.
    std::optional<std::string> BeginClaudeLaunch();
    // Test-and-set of the streaming flag: true for the one caller that starts the reader.
    bool BeginStreaming();

    // The console's output, for the session's one output reader (see ptyIO).
    void StartOutput(ptyIO::Output output, std::function<void()> ended);

private:
    SendFunc currentSender() const;
    std::shared_ptr<ptyIO> console() const;

    const PtyProcess cmd;

    mutable std::mutex mu;
    std::condition_variable endedChanged;
    std::shared_ptr<ptyIO> ptmx;  // none once Ended
    bool alive = true;
    std::string scrollback;
    bool streaming = false;
    SendFunc sendFunc;
    bool ClaudeLaunched = false;
    std::string ClaudeArgs;
};

}  // namespace quorbit
