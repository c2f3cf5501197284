#pragma once
// Runs tasks one after another, in order, on the blocking pool: the commands of one phone never
// overlap and never run on a network thread, and a phone costs no thread of its own.
#include <functional>
#include <memory>

namespace quorbit {

class SerialQueue {
public:
    SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // What is queued still runs, in order, after the queue is gone.
    ~SerialQueue() = default;

    // Any thread.
    void post(std::function<void()> task);
    // Runs `task` on the calling thread, now, when nothing is queued or running; true when it ran.
    // Tasks posted meanwhile run after it, on the pool.
    bool runNowIfIdle(const std::function<void()>& task);

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the pool's task, which may outlive this object
};

}  // namespace quorbit
