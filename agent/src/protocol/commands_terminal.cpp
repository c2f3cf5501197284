// Terminal commands: open, type into, resize, reattach to, list and close sessions. Output
// itself comes from each session's reader, through the send function it was last given.
#include <chrono>

#include "core/delayed_work.hpp"
#include "core/log.hpp"
#include "protocol/command_handler.hpp"

namespace quorbit {
namespace {

constexpr auto kClaudeLaunchDelay = std::chrono::milliseconds(200);

std::uint16_t low16(std::int64_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

// Written once, after the client's first resize, so that claude starts at the phone's size.
void launchClaudeLater(std::shared_ptr<PTYSession> session, std::string args) {
    DelayedWork::after(kClaudeLaunchDelay, [session = std::move(session), args = std::move(args)] {
        std::string command = args.empty() ? "claude" : "claude " + args;
        (void)session->Write("stty -echo && clear && " + command + "\n");
    });
}

}  // namespace

void CommandHandler::handlePtyCreate(const Message& m) {
    logf("[PTY] pty_create request: sessionID={} cols={} rows={}", m.sessionID, m.cols, m.rows);
    auto session = ptyManager.CreateSessionWithMeta(m.sessionID, "", false);
    if (!session) {
        logf("[PTY] CreateSession failed: {}", session.error().message);
        respondError(session.error());
        return;
    }
    logf("[PTY] Session {} created successfully", m.sessionID);
    if (m.cols > 0 && m.rows > 0) {
        if (auto resized = (*session)->Resize(low16(m.cols), low16(m.rows)); !resized)
            logf("[PTY] Resize failed: {}", resized.error().message);
    }
    ptyManager.StartStreaming(m.sessionID, sendFunc);
    logf("[PTY] Streaming started for session {}", m.sessionID);
}

void CommandHandler::handlePtyCreateClaude(const Message& m) {
    logf("[HANDLER] Creating Claude session: {} (cols={}, rows={}, args={})", m.sessionID, m.cols, m.rows,
         m.claudeArgs);
    auto session = ptyManager.CreateSessionWithMeta(m.sessionID, "", true);
    if (!session) {
        respondError(session.error());
        return;
    }
    (*session)->SetClaudeArgs(m.claudeArgs);
    if (m.cols > 0 && m.rows > 0) (void)(*session)->Resize(low16(m.cols), low16(m.rows));
    ptyManager.StartStreaming(m.sessionID, sendFunc);
    logf("[HANDLER] Claude session created, waiting for resize before launching claude");
}

void CommandHandler::handlePtyResize(const Message& m) {
    auto session = ptyManager.GetSession(m.sessionID);
    if (!session) return;
    (void)session->Resize(low16(m.cols), low16(m.rows));
    logf("[HANDLER] PTY resized: {} to {}x{}", m.sessionID, m.cols, m.rows);
    if (!session->IsClaudeSession) return;
    auto args = session->BeginClaudeLaunch();
    if (!args) return;
    logf("[HANDLER] Launching claude in session {} with {} cols, args={}", m.sessionID, m.cols, *args);
    launchClaudeLater(std::move(session), std::move(*args));
}

// Input for a closed session is dropped unanswered; a paste that finds the queue full is refused
// whole, and the phone is told.
void CommandHandler::handlePtyInput(const Message& m) {
    auto session = ptyManager.GetSession(m.sessionID);
    if (!session) return;
    if (auto written = session->Write(m.data); !written && session->IsAlive()) respondError(written.error());
}

void CommandHandler::handlePtyClose(const Message& m) {
    ptyManager.CloseSession(m.sessionID);
    logf("PTY session closed: {}", m.sessionID);
}

void CommandHandler::handlePtyReconnect(const Message& m) {
    auto session = ptyManager.GetSession(m.sessionID);
    if (!session || !session->IsAlive()) {
        respond({{"type", "pty_closed"}, {"session_id", m.sessionID}});
        return;
    }
    std::string scrollback = session->GetScrollback();
    if (!scrollback.empty()) respond({{"type", "pty_history"}, {"session_id", m.sessionID}, {"data", scrollback}});
    ptyManager.StartStreaming(m.sessionID, sendFunc);
    logf("[HANDLER] Reconnected to session {} ({} bytes scrollback)", m.sessionID, scrollback.size());
}

void CommandHandler::handleListSessions(const Message&) {
    respond({{"type", "session_list"},
             {"sessions", listOrNull(ptyManager.ListSessions(), [](const SessionMeta& meta) { return meta.toJson(); })}});
}

}  // namespace quorbit
