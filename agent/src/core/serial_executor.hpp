#pragma once
// Runs tasks one after another, in order, on a thread of its own: commands of one connection
// never run on I/O threads or on a library's callback thread.
#include <functional>
#include <memory>
#include <thread>

namespace quorbit {

class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();  // runs what is queued, then stops; safe to call from a task of its own
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> task);

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;  // shared with the thread, which may outlive this object
    std::thread thread_;
};

}  // namespace quorbit
