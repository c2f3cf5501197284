#pragma once
#include <memory>

#include "terminal/pty_session.hpp"

namespace quorbit {

// Starts the session's one output reader on a thread of its own: it reads the console,
// keeps characters whole, records and sends the output (cleaned and scanned for prompts in
// claude sessions), and sends "pty_closed" once when the output ends.
void startOutputReader(std::shared_ptr<PTYSession> session);

}  // namespace quorbit
