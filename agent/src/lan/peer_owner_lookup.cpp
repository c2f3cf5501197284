#include "lan/peer_owner_lookup.hpp"

#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/blocking_pool.hpp"

namespace quorbit {

namespace net = boost::asio;

namespace {

constexpr std::chrono::seconds kLongestWait{2};
constexpr int kMostWaiting = 8;

// One question: answered once, by the lookup or by the deadline, whichever comes first. Both run
// on the asker's executor.
struct Question {
    Question(net::any_io_executor executor, PeerOwnerLookup::Answer answer)
        : deadline(executor), answer(std::move(answer)) {}

    void settle(bool ours) {
        if (!answer) return;
        auto pending = std::move(answer);
        answer = nullptr;
        deadline.cancel();
        pending(ours);
    }

    net::steady_timer deadline;
    PeerOwnerLookup::Answer answer;
};

}  // namespace

void PeerOwnerLookup::ask(net::any_io_executor executor, net::ip::tcp::endpoint local, net::ip::tcp::endpoint remote,
                          Answer answer) {
    if (waiting_->fetch_add(1) >= kMostWaiting) {
        --*waiting_;
        net::post(executor, [answer = std::move(answer)] { answer(false); });
        return;
    }
    auto question = std::make_shared<Question>(executor, std::move(answer));
    question->deadline.expires_after(kLongestWait);
    question->deadline.async_wait([question](boost::system::error_code ec) {
        if (!ec) question->settle(false);
    });
    runBlocking([check = check_, waiting = waiting_, question, local, remote] {
        bool ours = check(local, remote);
        --*waiting;
        net::post(question->deadline.get_executor(), [question, ours] { question->settle(ours); });
    });
}

}  // namespace quorbit
