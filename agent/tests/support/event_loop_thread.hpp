#pragma once
// The agent's event loop on a thread of its own for one test.
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "core/event_loop.hpp"

namespace quorbit::test {

class EventLoopThread {
public:
    EventLoopThread() : thread_([] { eventLoop().run(); }) {}
    ~EventLoopThread() {
        work_.reset();
        eventLoop().stop();
        thread_.join();
        eventLoop().restart();
    }
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
        boost::asio::make_work_guard(eventLoop());
    std::thread thread_;
};

}  // namespace quorbit::test
