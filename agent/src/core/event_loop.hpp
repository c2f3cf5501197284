#pragma once
// The agent's one io_context: the network, timers and terminals. main runs it on one thread;
// whatever may block goes to the blocking pool instead.
#include <boost/asio/io_context.hpp>

namespace quorbit {

boost::asio::io_context& eventLoop();

}  // namespace quorbit
