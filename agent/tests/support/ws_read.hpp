#pragma once
// One message of a test's synchronous WebSocket client (plain or over TLS) within a time limit: a
// read still pending then is cancelled and run to its end before this returns.
#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>

namespace quorbit::test {

template <class WebSocket>
std::optional<std::string> readMessage(WebSocket& ws, boost::beast::flat_buffer& buffer, boost::asio::io_context& io,
                                       bool& closed, std::chrono::milliseconds timeout) {
    if (closed) return std::nullopt;
    std::optional<std::string> message;
    bool done = false;
    ws.async_read(buffer, [&](boost::beast::error_code ec, size_t) {
        done = true;
        if (ec) {
            closed = true;
            return;
        }
        message = boost::beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
    });
    io.restart();
    io.run_for(timeout);
    if (!done) {
        boost::beast::get_lowest_layer(ws).cancel();
        io.restart();
        io.run();
    }
    return message;
}

}  // namespace quorbit::test
