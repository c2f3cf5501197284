#include "terminal/pty_session.hpp"

#include <thread>

namespace quorbit {

std::shared_ptr<PTYSession> PTYSession::Open(std::string sessionID, std::string title, bool isClaude,
                                             StartedPty pty) {
    auto session = std::make_shared<PTYSession>(Passkey{}, std::move(sessionID), std::move(title), isClaude,
                                                std::move(pty));
    std::thread([session] { session->writeInput(); }).detach();
    return session;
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
    if (auto sender = currentSender()) sender(reply);
}

void PTYSession::sendOutput(std::string_view text) const {
    if (auto sender = currentSender()) sender.output(SessionID, text);
}

Status PTYSession::Write(std::string_view text) {
    std::lock_guard lock(mu);
    if (!alive) return fail("session closed");
    size_t waiting = pendingInput.size() + inputInFlight;
    if (text.size() > kInputQueueLimit - waiting)
        return fail("input not sent: {} bytes do not fit beside the {} the shell has not read yet (at most {} wait)",
                    text.size(), waiting, kInputQueueLimit);
    pendingInput.append(text);
    inputChanged.notify_one();
    return ok;
}

// The console's Write may block for as long as the shell does not read; it runs without the lock,
// and the console's Close makes it return.
void PTYSession::writeInput() {
    std::unique_lock lock(mu);
    while (true) {
        inputChanged.wait(lock, [this] { return !alive || !pendingInput.empty(); });
        if (!alive) return;
        std::string chunk = std::move(pendingInput);
        pendingInput.clear();
        inputInFlight = chunk.size();
        auto console = ptmx;
        lock.unlock();
        // As with typing, input that the console refuses is lost; the shell's output shows it.
        (void)console->Write(chunk);
        console.reset();
        lock.lock();
        inputInFlight = 0;
    }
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
    std::shared_ptr<ptyIO> console;
    {
        std::lock_guard lock(mu);
        if (!alive) return;
        alive = false;
        pendingInput.clear();
        inputChanged.notify_all();
        console = ptmx;
    }
    // Resize tests `alive` under the lock, so no backend call overlaps these two.
    if (cmd) terminateProcess(cmd);
    if (console) (void)console->Close();
}

void PTYSession::Ended() {
    Close();
    std::shared_ptr<ptyIO> console;  // released after the lock
    {
        std::lock_guard lock(mu);
        console.swap(ptmx);
    }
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

// Only the output reader calls this, and only before Ended.
Result<size_t> PTYSession::ReadOutput(std::span<char> buffer) { return ptmx->Read(buffer); }

}  // namespace quorbit
