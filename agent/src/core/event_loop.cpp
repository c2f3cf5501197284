#include "core/event_loop.hpp"

namespace quorbit {

boost::asio::io_context& eventLoop() {
    // Never destroyed: handlers may still hold its objects when the process ends.
    static auto* io = new boost::asio::io_context;
    return *io;
}

}  // namespace quorbit
