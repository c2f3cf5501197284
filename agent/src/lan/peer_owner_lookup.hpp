#pragma once
// Whether a requester on this machine runs as our user, asked off the network thread.
#include <atomic>
#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

namespace quorbit {

class PeerOwnerLookup {
public:
    using Answer = std::function<void(bool ours)>;

    // `answer` runs on `executor`: false when the requester is not ours, when the system took
    // longer than two seconds to tell, or when too many lookups are already waiting.
    void ask(boost::asio::any_io_executor executor, boost::asio::ip::tcp::endpoint local,
             boost::asio::ip::tcp::endpoint remote, Answer answer);

private:
    // Reading the system's connection table can take seconds (Wine walks every process for each of
    // thousands of closed connections); one thread of its own keeps that from stalling the others.
    boost::asio::thread_pool worker_{1};
    std::atomic<int> waiting_{0};
};

}  // namespace quorbit
