#pragma once
// One connection to $DISPLAY for input and window queries. Xlib is not thread-safe, so every use
// holds the connection's lock. Opened on first use, and again after the server went away.
#include <functional>

#include "platform/linux/xlib.hpp"

namespace quorbit {

// Xlib's handlers are process-wide and by default end the process. Ours, installed once, keep the
// agent running: a protocol error (a window that vanished, a screen area that no longer exists,
// a refused shared-memory attach) is only counted, and a lost server is left to each connection's
// own exit handler.
void keepAgentAliveOnXErrors();
unsigned long xProtocolErrors();

// Runs `use` with the display under the lock; false (and nothing run) when no display opens.
bool withDisplay(const std::function<void(Display*)>& use);

}  // namespace quorbit
