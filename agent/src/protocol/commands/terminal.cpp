// Terminal sessions: open, type into, resize, reattach to, list and close. Output itself comes
// from each session's reader, through the send function it was last given.
#include <chrono>

#include "core/delayed_work.hpp"
#include "core/log.hpp"
#include "protocol/command.hpp"

namespace quorbit {
namespace {

constexpr auto kClaudeLaunchDelay = std::chrono::milliseconds(200);

struct SessionId {
    std::string sessionID;
    void fields(RequestFields& f) { f.text("session_id", sessionID); }
};

struct SessionSize {
    std::string sessionID;
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    void fields(RequestFields& f) { f.text("session_id", sessionID).integer("cols", cols).integer("rows", rows); }
};

struct ClaudeSession {
    std::string sessionID;
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    std::string claudeArgs;
    void fields(RequestFields& f) {
        f.text("session_id", sessionID).integer("cols", cols).integer("rows", rows).text("claude_args", claudeArgs);
    }
};

struct SessionInput {
    std::string sessionID;
    std::string data;
    void fields(RequestFields& f) { f.text("session_id", sessionID).text("data", data); }
};

std::uint16_t low16(std::int64_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

// Written once, after the client's first resize, so that claude starts at the phone's size.
void launchClaudeLater(std::shared_ptr<PTYSession> session, std::string args) {
    DelayedWork::after(kClaudeLaunchDelay, [session = std::move(session), args = std::move(args)] {
        std::string command = args.empty() ? "claude" : "claude " + args;
        (void)session->Write("stty -echo && clear && " + command + "\n");
    });
}

void createSession(CommandContext& c, const SessionSize& r) {
    logf("[PTY] pty_create request: sessionID={} cols={} rows={}", r.sessionID, r.cols, r.rows);
    auto session = c.ptyManager.CreateSessionWithMeta(r.sessionID, "", false);
    if (!session) {
        logf("[PTY] CreateSession failed: {}", session.error().message);
        return c.respondError(session.error());
    }
    logf("[PTY] Session {} created successfully", r.sessionID);
    if (r.cols > 0 && r.rows > 0) {
        if (auto resized = (*session)->Resize(low16(r.cols), low16(r.rows)); !resized)
            logf("[PTY] Resize failed: {}", resized.error().message);
    }
    c.ptyManager.StartStreaming(r.sessionID, c.send);
    logf("[PTY] Streaming started for session {}", r.sessionID);
}

void createClaudeSession(CommandContext& c, const ClaudeSession& r) {
    logf("[HANDLER] Creating Claude session: {} (cols={}, rows={}, args={})", r.sessionID, r.cols, r.rows,
         r.claudeArgs);
    auto session = c.ptyManager.CreateSessionWithMeta(r.sessionID, "", true);
    if (!session) return c.respondError(session.error());
    (*session)->SetClaudeArgs(r.claudeArgs);
    if (r.cols > 0 && r.rows > 0) (void)(*session)->Resize(low16(r.cols), low16(r.rows));
    c.ptyManager.StartStreaming(r.sessionID, c.send);
    logf("[HANDLER] Claude session created, waiting for resize before launching claude");
}

void resizeSession(CommandContext& c, const SessionSize& r) {
    auto session = c.ptyManager.GetSession(r.sessionID);
    if (!session) return;
    (void)session->Resize(low16(r.cols), low16(r.rows));
    logf("[HANDLER] PTY resized: {} to {}x{}", r.sessionID, r.cols, r.rows);
    if (!session->IsClaudeSession) return;
    auto args = session->BeginClaudeLaunch();
    if (!args) return;
    logf("[HANDLER] Launching claude in session {} with {} cols, args={}", r.sessionID, r.cols, *args);
    launchClaudeLater(std::move(session), std::move(*args));
}

// Input for a closed session is dropped unanswered; a paste that finds the queue full is refused
// whole, and the phone is told.
void writeInput(CommandContext& c, const SessionInput& r) {
    auto session = c.ptyManager.GetSession(r.sessionID);
    if (!session) return;
    if (auto written = session->Write(r.data); !written && session->IsAlive()) c.respondError(written.error());
}

void closeSession(CommandContext& c, const SessionId& r) {
    c.ptyManager.CloseSession(r.sessionID);
    logf("PTY session closed: {}", r.sessionID);
}

void reconnect(CommandContext& c, const SessionId& r) {
    auto session = c.ptyManager.GetSession(r.sessionID);
    if (!session || !session->IsAlive()) return c.respond({{"type", "pty_closed"}, {"session_id", r.sessionID}});
    std::string scrollback = session->GetScrollback();
    if (!scrollback.empty()) c.respond({{"type", "pty_history"}, {"session_id", r.sessionID}, {"data", scrollback}});
    c.ptyManager.StartStreaming(r.sessionID, c.send);
    logf("[HANDLER] Reconnected to session {} ({} bytes scrollback)", r.sessionID, scrollback.size());
}

void listSessions(CommandContext& c, const NoFields&) {
    c.respond({{"type", "session_list"},
               {"sessions", listOrNull(c.ptyManager.ListSessions(), [](const SessionMeta& meta) { return meta.toJson(); })}});
}

}  // namespace

namespace commands {

CommandList terminal() {
    return {
        {"pty_create", createSession},
        {"pty_create_claude", createClaudeSession},
        {"pty_resize", resizeSession, Blocks::Never},
        {"pty_input", writeInput, Blocks::Never},
        {"pty_close", closeSession},
        {"pty_reconnect", reconnect},
        {"list_sessions", listSessions, Blocks::Never},
    };
}

}  // namespace commands
}  // namespace quorbit
