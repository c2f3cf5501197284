#pragma once
#include <memory>

#include "terminal/pty_session.hpp"

namespace quorbit {

// Starts the session's one output reader: it takes the console's output as it comes, keeps
// characters whole, records and sends the output (cleaned and scanned for prompts in claude
// sessions), and sends "pty_closed" once when the output ends. While the phone's queue is full the
// console's output waits, and the shell with it.
void startOutputReader(std::shared_ptr<PTYSession> session);

}  // namespace quorbit
