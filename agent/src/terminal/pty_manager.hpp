#pragma once
// The process-wide registry of terminal sessions; sessions outlive the connections that use them.
// Lock order: the registry's lock may be held while a session's lock is taken, never the reverse.
#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "terminal/pty_session.hpp"

namespace quorbit {

inline constexpr std::uint16_t kStartCols = 50;
inline constexpr std::uint16_t kStartRows = 24;
// Live sessions at once: each holds a shell and descriptors (on Windows, two threads as well).
inline constexpr size_t kSessionLimit = 32;

// The summary of one live session in a session list.
struct SessionMeta {
    std::string sessionID;
    std::string title;
    bool isClaude = false;
    std::chrono::system_clock::time_point createdAt;
    bool alive = false;

    JsonRecord toJson() const;
};

// The local date and time as "YYYY-MM-DDThh:mm:ss" followed by the zone's offset from UTC as
// "+hh:mm" or "-hh:mm", or "Z" when the offset is zero: "2024-03-07T09:05:01+01:00".
std::string formatRFC3339Local(std::chrono::system_clock::time_point time);

class PTYManager {
public:
    // Closes a session already under `id`, starts a shell and stores the new session under `id`.
    // An empty title becomes "Shell N" or "Claude N", N counting live sessions of the same kind.
    // Refused, with nothing started or closed, when kSessionLimit other sessions are live.
    Result<std::shared_ptr<PTYSession>> CreateSessionWithMeta(const std::string& id, const std::string& title,
                                                              bool isClaude);
    // Live sessions only, in no particular order.
    std::vector<SessionMeta> ListSessions() const;
    // Closed sessions still in the registry are returned too.
    std::shared_ptr<PTYSession> GetSession(const std::string& id) const;
    // Removes the session and then closes it, outside the registry's lock.
    void CloseSession(const std::string& id);
    // Shutdown: removes and closes every session, ending their shells and what they started, then
    // waits up to `limit` for their phones to have been told.
    void CloseAll(std::chrono::milliseconds limit);
    // Moves the session's output to `sendFunc`, and starts its reader the first time.
    void StartStreaming(const std::string& id, SendFunc sendFunc);

private:
    mutable std::shared_mutex mu;
    std::map<std::string, std::shared_ptr<PTYSession>> sessions;
};

}  // namespace quorbit
