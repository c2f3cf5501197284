#include "terminal/pty_manager.hpp"

#include <mutex>

#include "core/local_time.hpp"
#include "core/log.hpp"
#include "terminal/output_reader.hpp"

namespace quorbit {

std::string formatRFC3339Local(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto seconds = floor<std::chrono::seconds>(time);
    std::time_t stamp = system_clock::to_time_t(seconds);
    std::tm local = localCalendar(stamp);
    // The offset is how far the local calendar time runs ahead of UTC.
    auto localAsUTC = sys_days(year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday) +
                      hours(local.tm_hour) + minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
    auto offset = duration_cast<minutes>(localAsUTC - seconds).count();
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (offset == 0) return text + "Z";
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return fmt::format("{}{}{:02}:{:02}", text, sign, offset / 60, offset % 60);
}

JsonRecord SessionMeta::toJson() const {
    return {{"session_id", sessionID},
            {"title", title},
            {"is_claude", isClaude},
            {"created_at", formatRFC3339Local(createdAt)},
            {"alive", alive}};
}

Result<std::shared_ptr<PTYSession>> PTYManager::CreateSessionWithMeta(const std::string& id, const std::string& title,
                                                                      bool isClaude) {
    std::unique_lock lock(mu);
    size_t others = 0;
    for (const auto& [key, session] : sessions)
        if (key != id && session->IsAlive()) ++others;
    if (others >= kSessionLimit)
        return fail("too many terminal sessions: {} are open, close one first", others);
    // Closing never waits, so it may happen under the registry's lock.
    if (auto existing = sessions.find(id); existing != sessions.end()) existing->second->Close();

    std::string shell = defaultShell();
    printOut(fmt::format("[PTY] Starting shell: {}\n", shell));
    auto started = platformStartPTY(shell, kStartCols, kStartRows);
    if (!started) return wrap(fmt::format("failed to start pty (shell={})", shell), started.error());
    printOut(fmt::format("[PTY] Shell started successfully: {}\n", shell));

    std::string sessionTitle = title;
    if (sessionTitle.empty()) {
        int sameKind = 0;
        for (const auto& [_, session] : sessions)
            if (session->IsClaudeSession == isClaude && session->IsAlive()) ++sameKind;
        sessionTitle = fmt::format("{} {}", isClaude ? "Claude" : "Shell", sameKind + 1);
    }
    auto session = PTYSession::Open(id, std::move(sessionTitle), isClaude, std::move(*started));
    sessions[id] = session;
    return session;
}

std::vector<SessionMeta> PTYManager::ListSessions() const {
    std::shared_lock lock(mu);
    std::vector<SessionMeta> list;
    for (const auto& [id, session] : sessions) {
        if (!session->IsAlive()) continue;
        list.push_back({id, session->Title, session->IsClaudeSession, session->CreatedAt, true});
    }
    return list;
}

std::shared_ptr<PTYSession> PTYManager::GetSession(const std::string& id) const {
    std::shared_lock lock(mu);
    auto found = sessions.find(id);
    return found == sessions.end() ? nullptr : found->second;
}

void PTYManager::CloseSession(const std::string& id) {
    std::shared_ptr<PTYSession> session;
    {
        std::unique_lock lock(mu);
        auto found = sessions.find(id);
        if (found == sessions.end()) return;
        session = std::move(found->second);
        sessions.erase(found);
    }
    session->Close();
}

void PTYManager::CloseAll(std::chrono::milliseconds limit) {
    std::map<std::string, std::shared_ptr<PTYSession>> closing;
    {
        std::unique_lock lock(mu);
        closing.swap(sessions);
    }
    for (const auto& [id, session] : closing) session->Close();
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& [id, session] : closing) session->WaitEnded(deadline);
}

void PTYManager::StartStreaming(const std::string& id, SendFunc sendFunc) {
    auto session = GetSession(id);
    if (!session) return;
    session->UpdateSendFunc(std::move(sendFunc));
    if (session->BeginStreaming()) startOutputReader(std::move(session));
}

}  // namespace quorbit
