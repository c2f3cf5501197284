#include "core/serial_executor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorbit {

struct SerialExecutor::Queue {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;

    void run() {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(mu);
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

SerialExecutor::SerialExecutor()
    : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { queue->run(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(queue_->mu);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The last owner let go from inside a task: the thread ends once that task returns.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mu);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->wake.notify_one();
}

}  // namespace quorbit
