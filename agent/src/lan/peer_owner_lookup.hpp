#pragma once
// Whether a requester on this machine runs as our user, asked off the network thread.
#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quorbit {

class PeerOwnerLookup {
public:
    using Answer = std::function<void(bool ours)>;
    // The system's answer: whether the process at the other end of the connection with these
    // ends runs as our user. It may block.
    using Check = std::function<bool(const boost::asio::ip::tcp::endpoint& local,
                                     const boost::asio::ip::tcp::endpoint& remote)>;

    explicit PeerOwnerLookup(Check check) : check_(std::move(check)) {}

    // `answer` runs on `executor`: false when the requester is not ours, when the system took
    // longer than two seconds to tell, or when too many lookups are already waiting.
    void ask(boost::asio::any_io_executor executor, boost::asio::ip::tcp::endpoint local,
             boost::asio::ip::tcp::endpoint remote, Answer answer);

private:
    // Reading the system's connection table can take seconds (Wine walks every process for each of
    // thousands of closed connections): it runs on the blocking pool, a few lookups at a time. The
    // count is shared with them, since a lookup may end after this object.
    Check check_;
    std::shared_ptr<std::atomic<int>> waiting_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quorbit
