#include "core/event_loop.hpp"

namespace quorbit {

boost::asio::io_context& eventLoop() {
    // Never destroyed: handlers may still hold its objects when the process ends. One thread runs
    // it, so it need not wake another for what it posts.
    static auto* io = new boost::asio::io_context(1);
    return *io;
}

}  // namespace quorbit
