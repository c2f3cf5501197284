#include "core/serial_queue.hpp"

#include <deque>
#include <mutex>

#include "core/blocking_pool.hpp"

namespace quorbit {

struct SerialQueue::State : std::enable_shared_from_this<State> {
    std::mutex mu;
    std::deque<std::function<void()>> tasks;
    bool running = false;  // a task runs, or the pool was asked to run the queue

    // Called with `running` set for this caller.
    void drain() {
        while (true) {
            std::function<void()> task;
            {
                std::lock_guard lock(mu);
                if (tasks.empty()) {
                    running = false;
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    void drainOnPool() {
        runBlocking([self = shared_from_this()] { self->drain(); });
    }
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mu);
        state_->tasks.push_back(std::move(task));
        if (state_->running) return;
        state_->running = true;
    }
    state_->drainOnPool();
}

bool SerialQueue::runNowIfIdle(const std::function<void()>& task) {
    {
        std::lock_guard lock(state_->mu);
        if (state_->running) return false;
        state_->running = true;
    }
    task();
    {
        std::lock_guard lock(state_->mu);
        if (state_->tasks.empty()) {
            state_->running = false;
            return true;
        }
    }
    state_->drainOnPool();
    return true;
}

}  // namespace quorbit
