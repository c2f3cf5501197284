#pragma once
// Threads for what blocks (password hashing, the database), so network threads never wait on it.
// The queue is bounded: beyond it a job is refused and the client told to come back later.
#include <atomic>
#include <functional>

#include <boost/asio/thread_pool.hpp>

namespace quorbit::server {

class WorkPool {
public:
    WorkPool(unsigned threads, unsigned maxQueued) : pool_(threads), maxQueued_(maxQueued) {}
    ~WorkPool() { pool_.join(); }

    // False when the queue is full; the job then never runs.
    bool submit(std::function<void()> job);
    // Drops what has not started and waits for what has.
    void stop() {
        pool_.stop();
        pool_.join();
    }

private:
    boost::asio::thread_pool pool_;
    unsigned maxQueued_;
    std::atomic<unsigned> queued_{0};
};

}  // namespace quorbit::server
