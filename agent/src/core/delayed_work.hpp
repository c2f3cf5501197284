#pragma once
// Work that must wait first (a follow-up reply, a launch line, a check after start-up): a timer on
// the agent's io_context, never a sleeping thread. When the time comes the task runs on the
// blocking pool (a reply to a slow phone, a child process), never on an I/O thread.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quorbit {

class DelayedWork {
public:
    // The one the agent's tasks go to, from now until it is stopped or destroyed.
    explicit DelayedWork(boost::asio::io_context& io);
    ~DelayedWork();
    DelayedWork(const DelayedWork&) = delete;
    DelayedWork& operator=(const DelayedWork&) = delete;

    // Runs `task` once `delay` has passed. Dropped once shutdown has begun, and where the process
    // made no DelayedWork (unit tests).
    static void after(std::chrono::milliseconds delay, std::function<void()> task);

    // Takes no more and drops what still waits; a task already running finishes on its own.
    // The io_context must not run this object's timers once it is destroyed: stop it first.
    void stop();

private:
    void schedule(std::chrono::milliseconds delay, std::function<void()> task);

    boost::asio::io_context& io_;
    std::mutex mu_;
    bool stopped_ = false;  // guarded by mu_
};

}  // namespace quorbit
