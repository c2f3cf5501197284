#pragma once
// One connection to $DISPLAY for input and window queries. Xlib is not thread-safe, so every use
// holds the connection's lock. Opened on first use, and again after the server went away.
#include <functional>

#include "platform/linux/xlib.hpp"

namespace quorbit {

// Runs `use` with the display under the lock; false (and nothing run) when no display opens.
bool withDisplay(const std::function<void(Display*)>& use);

}  // namespace quorbit
