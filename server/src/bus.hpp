#pragma once
// The node's two connections to Redis, each on a thread of its own so that network threads never
// wait on it: one runs queued jobs in order (commands, publishes, the periodic refresh), the other
// listens on the node's channel. Both reconnect by themselves after a loss.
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

    // Connects both links and subscribes; an error when Redis is not there.
    Status start();
    void stop();

    // Queues a job; false when the queue is full (the job never runs).
    bool post(Job job);
    // Runs `job` on the command thread and waits at most `timeout` for its result: for callers on
    // the work pool, never on a network thread.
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
    // Publishes `payload`; `done` (on the command thread) learns how many nodes received it, none
    // when Redis could not be reached.
    void publish(std::string channel, std::string payload, std::function<void(std::int64_t)> done = {});

private:
    void runCommands();
    void runSubscriber();
    RedisLink* commandLink();

    RedisAddress address_;
    std::string channel_;
    std::function<void(std::string)> onMessage_;
    std::chrono::milliseconds tickEvery_;
    std::function<void(RedisLink&)> onTick_;

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::optional<RedisLink> commands_;  // used by the command thread only
    std::optional<RedisLink> subscriber_;
    std::thread commandThread_, subscriberThread_;
};

}  // namespace quorbit::server
