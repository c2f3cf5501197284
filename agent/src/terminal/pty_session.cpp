#include "terminal/pty_session.hpp"

namespace quorbit {

PTYSession::PTYSession(std::string sessionID, std::string title, bool isClaude, StartedPty pty)
    : SessionID(std::move(sessionID)),
      Title(std::move(title)),
      IsClaudeSession(isClaude),
      CreatedAt(std::chrono::system_clock::now()),
      cmd(pty.process),
      ptmx(std::move(pty.io)) {}

void PTYSession::AppendScrollback(std::string_view bytes) {
    std::lock_guard lock(mu);
    if (scrollbackMax == 0) scrollbackMax = kScrollbackLimit;
    if (bytes.size() >= scrollbackMax) {
        scrollback.assign(bytes.substr(bytes.size() - scrollbackMax));
        return;
    }
    scrollback.append(bytes);
    // Byte-wise: the cut may fall inside a character or an escape sequence.
    if (scrollback.size() > scrollbackMax) scrollback.erase(0, scrollback.size() - scrollbackMax);
}

std::string PTYSession::GetScrollback() const {
    std::lock_guard lock(mu);
    return scrollback;
}

void PTYSession::UpdateSendFunc(SendFunc function) {
    std::lock_guard lock(mu);
    sendFunc = std::move(function);
}

void PTYSession::send(const JsonMap& reply) const {
    SendFunc current;
    {
        std::lock_guard lock(mu);
        current = sendFunc;
    }
    if (current) current(reply);
}

Status PTYSession::Write(std::string_view text) {
    std::lock_guard lock(mu);
    if (!alive) return fail("session closed");
    auto written = ptmx->Write(text);
    if (!written) return std::unexpected(written.error());
    return ok;
}

Status PTYSession::Resize(std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(mu);
    if (!alive) return ok;
    return ptmx->Resize(cols, rows);
}

bool PTYSession::IsAlive() const {
    std::lock_guard lock(mu);
    return alive;
}

void PTYSession::Close() {
    std::lock_guard lock(mu);
    if (!alive) return;
    alive = false;
    if (cmd) terminateProcess(cmd);
    if (ptmx) (void)ptmx->Close();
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

Result<size_t> PTYSession::ReadOutput(std::span<char> buffer) { return ptmx->Read(buffer); }

}  // namespace quorbit
