#pragma once
// The agent's one io_context: the network, timers and terminals. main runs it on one thread;
// whatever may block goes to the blocking pool instead.
#include <chrono>

#include <boost/asio/io_context.hpp>

namespace quorbit {

boost::asio::io_context& eventLoop();

// On the loop's thread: an answer is due within `window` (a shell echoing the key it was just
// given). Until it comes or the window ends, the loop polls instead of sleeping: waking a
// sleeping CPU can take longer than the wait itself (15-25 us on our virtual machines).
void expectAnswerWithin(std::chrono::microseconds window);
// On the loop's thread: the answer came, and the loop sleeps again when it has nothing to do.
void answerArrived();

}  // namespace quorbit
