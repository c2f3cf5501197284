#pragma once
// Work that may block (a command, a file, a child process, a wait for a slow phone) runs here,
// never on a network thread. One thread stays; more start while every thread is busy, up to a
// bound, and end after idling a while: a quiet agent holds one, a busy one no more than it needs.
#include <cstddef>
#include <functional>

namespace quorbit {

inline constexpr std::size_t kBlockingThreadLimit = 32;

// Runs `task` on the pool as soon as a thread is free. Any thread.
void runBlocking(std::function<void()> task);

}  // namespace quorbit
