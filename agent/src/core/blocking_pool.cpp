#include "core/blocking_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorbit {
namespace {

constexpr auto kIdleLimit = std::chrono::seconds(10);  // a spare thread's idle time before it ends
constexpr std::size_t kKeptThreads = 1;

class BlockingPool {
public:
    void post(std::function<void()> task) {
        bool start = false;
        {
            std::lock_guard lock(mu_);
            tasks_.push_back(std::move(task));
            if (idle_ < tasks_.size() && threads_ < kBlockingThreadLimit) {
                ++threads_;
                start = true;
            }
        }
        if (start) std::thread([this] { work(); }).detach();
        else wake_.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(mu_);
        while (true) {
            ++idle_;
            bool woken = wake_.wait_for(lock, kIdleLimit, [this] { return !tasks_.empty(); });
            --idle_;
            if (!woken && threads_ > kKeptThreads) {
                --threads_;
                return;
            }
            if (tasks_.empty()) continue;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what it held goes before the thread waits again
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;  // threads waiting for a task
};

}  // namespace

void runBlocking(std::function<void()> task) {
    // Never destroyed: its threads may still be inside a task when the process ends.
    static auto* pool = new BlockingPool;
    pool->post(std::move(task));
}

}  // namespace quorbit
