#pragma once
// The LAN WebSocket connections still open, so that shutdown can close them and wait, within a
// limit, until they are gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace quorbit {

class LiveConnections {
public:
    using Id = std::uint64_t;

    // `close` ends the connection without blocking. Once closeAll has run, it is called at once.
    Id add(std::function<void()> close);
    void remove(Id id);
    // Calls every close function once, outside the lock.
    void closeAll();
    // True when none is left, false when `limit` passed first.
    bool waitUntilEmpty(std::chrono::milliseconds limit);

private:
    std::mutex mu_;
    std::condition_variable emptied_;
    std::map<Id, std::function<void()>> open_;  // guarded by mu_
    Id next_ = 1;                               // guarded by mu_
    bool closing_ = false;                      // guarded by mu_
};

}  // namespace quorbit
