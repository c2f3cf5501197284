#pragma once
// The node's connections to Redis, each on a thread of its own so that network threads never wait
// on it: one runs the device records' upkeep and look-ups in order beside a periodic tick, one runs
// the routing between nodes in order (so a routed message never waits behind a batch of records),
// and one listens on the node's channel. Each reconnects by itself after a loss.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "redis_link.hpp"

namespace quorbit::server {

class Bus {
public:
    // A job gets the connection, or nothing when Redis cannot be reached now.
    using Job = std::function<void(RedisLink*)>;

    Bus(RedisAddress address, std::string channel, std::function<void(std::string)> onMessage,
        std::chrono::milliseconds tickEvery, std::function<void(RedisLink&)> onTick);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Connects all three links and subscribes; an error when Redis is not there.
    Status start();
    void stop();

    // Queues a job on the records connection; false when the queue is full (the job never runs).
    bool post(Job job) { return records_.post(std::move(job)); }
    // Queues a job on the routing connection, as post does.
    bool route(Job job) { return routing_.post(std::move(job)); }
    // Runs `job` on the records connection and waits at most `timeout` for its result: for callers
    // on the work pool, never on a network thread.
    template <class T>
    Result<T> call(std::function<Result<T>(RedisLink&)> job, std::chrono::milliseconds timeout) {
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto future = promise->get_future();
        bool queued = post([promise, job = std::move(job)](RedisLink* link) {
            promise->set_value(link ? job(*link) : fail("the bus is not reachable"));
        });
        if (!queued) return fail("the bus is busy");
        if (future.wait_for(timeout) != std::future_status::ready) return fail("the bus did not answer in time");
        return future.get();
    }

private:
    // A connection and the thread that runs its queued jobs in order, reads the replies they deferred
    // after each batch, and runs `onTick` (if any) between batches every `tickEvery`.
    class Lane {
    public:
        Lane(const RedisAddress& address, std::string name, std::chrono::milliseconds tickEvery,
             std::function<void(RedisLink&)> onTick);
        Status connect();
        void start();
        void stop();
        bool post(Job job);

    private:
        void run();
        RedisLink* link();

        const RedisAddress& address_;
        std::string name_;
        std::chrono::milliseconds tickEvery_;
        std::function<void(RedisLink&)> onTick_;
        std::mutex mu_;
        std::condition_variable wake_;
        std::deque<Job> jobs_;
        bool stopping_ = false;
        std::optional<RedisLink> link_;  // used by the lane's thread only once it runs
        std::thread thread_;
    };

    void runSubscriber();

    RedisAddress address_;
    std::string channel_;
    std::function<void(std::string)> onMessage_;
    Lane records_, routing_;
    std::atomic<bool> stopping_ = false;
    std::optional<RedisLink> subscriber_;
    std::thread subscriberThread_;
};

}  // namespace quorbit::server
