// Delayed work: runs once its time has come, off the I/O threads, and never after stop().
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include "core/delayed_work.hpp"

using namespace quorbit;
using namespace std::chrono_literals;

namespace {

// An io_context running on a thread of its own for the length of a test.
class RunningIo {
public:
    RunningIo() : guard_(io.get_executor()), thread_([this] { io.run(); }) {}
    ~RunningIo() {
        io.stop();
        thread_.join();
    }
    boost::asio::io_context io;
    std::thread::id id() const { return thread_.get_id(); }

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace

TEST(DelayedWork, RunsAfterItsDelayOffTheIoThread) {
    RunningIo running;
    DelayedWork work(running.io);
    auto start = std::chrono::steady_clock::now();
    std::promise<std::thread::id> ran;
    DelayedWork::after(100ms, [&] { ran.set_value(std::this_thread::get_id()); });
    auto done = ran.get_future();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_NE(done.get(), running.id());
}

TEST(DelayedWork, NothingRunsOnceStoppedOrWithoutAnInstance) {
    std::atomic<int> runs = 0;
    DelayedWork::after(0ms, [&] { ++runs; });  // no instance: dropped
    {
        RunningIo running;
        DelayedWork work(running.io);
        DelayedWork::after(50ms, [&] { ++runs; });
        work.stop();
        DelayedWork::after(0ms, [&] { ++runs; });
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(runs, 0);
}
