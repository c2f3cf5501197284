#include "work_pool.hpp"

#include <boost/asio/post.hpp>

namespace quorbit::server {

bool WorkPool::submit(std::function<void()> job) {
    if (queued_.fetch_add(1) >= maxQueued_) {
        queued_.fetch_sub(1);
        return false;
    }
    boost::asio::post(pool_, [this, job = std::move(job)] {
        queued_.fetch_sub(1);
        job();
    });
    return true;
}

}  // namespace quorbit::server
