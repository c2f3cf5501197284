#include "terminal/pty_session.hpp"

#include <algorithm>

namespace quorbit {

std::shared_ptr<PTYSession> PTYSession::Open(std::string sessionID, std::string title, bool isClaude,
                                             StartedPty pty) {
    return std::make_shared<PTYSession>(Passkey{}, std::move(sessionID), std::move(title), isClaude, std::move(pty));
}

PTYSession::PTYSession(Passkey, std::string sessionID, std::string title, bool isClaude, StartedPty pty)
    : SessionID(std::move(sessionID)),
      Title(std::move(title)),
      IsClaudeSession(isClaude),
      CreatedAt(std::chrono::system_clock::now()),
      cmd(pty.process),
      ptmx(std::move(pty.io)) {}

void PTYSession::AppendScrollback(std::string_view bytes) {
    std::lock_guard lock(mu);
    if (bytes.size() >= kScrollbackLimit) {
        scrollback.assign(bytes.substr(bytes.size() - kScrollbackLimit));
        return;
    }
    scrollback.append(bytes);
    // Kept up to twice the limit and cut back now and then, so a flood does not move the whole
    // scrollback for every read. Byte-wise: the cut may fall inside a character or an escape sequence.
    if (scrollback.size() > 2 * kScrollbackLimit) scrollback.erase(0, scrollback.size() - kScrollbackLimit);
}

std::string PTYSession::GetScrollback() const {
    std::lock_guard lock(mu);
    return scrollback.size() > kScrollbackLimit ? scrollback.substr(scrollback.size() - kScrollbackLimit) : scrollback;
}

void PTYSession::UpdateSendFunc(SendFunc function) {
    std::lock_guard lock(mu);
    sendFunc = std::move(function);
}

SendFunc PTYSession::currentSender() const {
    std::lock_guard lock(mu);
    return sendFunc;
}

void PTYSession::send(const JsonMap& reply) const {
    if (auto sender = currentSender()) sender.queue(reply);
}

void PTYSession::sendOutput(std::string_view text) const {
    if (auto sender = currentSender()) sender.output(SessionID, text);
}

bool PTYSession::roomForOutput() {
    std::weak_ptr<PTYSession> weak = weak_from_this();
    return currentSender().roomOrLater([weak] {
        if (auto self = weak.lock())
            if (auto console = self->console()) console->ResumeOutput();
    });
}

// Never blocks: the console takes the text at once or queues it.
Status PTYSession::Write(std::string_view text) {
    std::lock_guard lock(mu);
    if (!alive) return fail("session closed");
    size_t waiting = ptmx ? ptmx->InputWaiting() : 0;
    if (text.size() > kInputQueueLimit - std::min(waiting, kInputQueueLimit))
        return fail("input not sent: {} bytes do not fit beside the {} the shell has not read yet (at most {} wait)",
                    text.size(), waiting, kInputQueueLimit);
    if (ptmx) ptmx->Write(std::string(text));
    return ok;
}

Status PTYSession::Resize(std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(mu);
    if (!alive || !ptmx) return ok;
    return ptmx->Resize(cols, rows);
}

bool PTYSession::IsAlive() const {
    std::lock_guard lock(mu);
    return alive;
}

void PTYSession::Close() {
    std::shared_ptr<ptyIO> closing;
    {
        std::lock_guard lock(mu);
        if (!alive) return;
        alive = false;
        closing = ptmx;
    }
    // Resize tests `alive` under the lock, so no backend call overlaps these two.
    if (cmd) terminateProcess(cmd);
    if (closing) (void)closing->Close();
}

void PTYSession::Ended() {
    Close();
    std::shared_ptr<ptyIO> released;  // let go of after the lock
    {
        std::lock_guard lock(mu);
        released.swap(ptmx);
    }
    endedChanged.notify_all();
}

bool PTYSession::WaitEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu);
    return endedChanged.wait_until(lock, deadline, [this] { return !streaming || !ptmx; });
}

std::shared_ptr<ptyIO> PTYSession::console() const {
    std::lock_guard lock(mu);
    return ptmx;
}

void PTYSession::SetClaudeArgs(std::string args) {
    std::lock_guard lock(mu);
    ClaudeArgs = std::move(args);
}

std::optional<std::string> PTYSession::BeginClaudeLaunch() {
    std::lock_guard lock(mu);
    if (ClaudeLaunched) return std::nullopt;
    ClaudeLaunched = true;
    return ClaudeArgs;
}

bool PTYSession::BeginStreaming() {
    std::lock_guard lock(mu);
    if (streaming) return false;
    streaming = true;
    return true;
}

void PTYSession::StartOutput(ptyIO::Output output, std::function<void()> ended) {
    if (auto started = console()) started->StartOutput(std::move(output), std::move(ended));
}

}  // namespace quorbit
