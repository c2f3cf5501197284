#include "core/delayed_work.hpp"

#include "core/blocking_pool.hpp"

namespace quorbit {
namespace {

std::mutex currentMu;
DelayedWork* current = nullptr;  // guarded by currentMu

}  // namespace

DelayedWork::DelayedWork(boost::asio::io_context& io) : io_(io) {
    std::lock_guard lock(currentMu);
    current = this;
}

DelayedWork::~DelayedWork() { stop(); }

void DelayedWork::after(std::chrono::milliseconds delay, std::function<void()> task) {
    // Held while scheduling, so that the instance cannot be destroyed in between; scheduling only
    // starts a timer.
    std::lock_guard lock(currentMu);
    if (current) current->schedule(delay, std::move(task));
}

void DelayedWork::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
    // A timer that fires after stop() finds the flag; none is cancelled from another thread. The
    // hand-over happens under the lock that stop() takes, so once stop() returns no task of this
    // instance starts. Handing over only queues the task.
    timer->async_wait([this, timer, task = std::move(task)](boost::system::error_code ec) mutable {
        std::lock_guard lock(mu_);
        if (ec || stopped_) return;
        runBlocking(std::move(task));
    });
}

void DelayedWork::stop() {
    {
        std::lock_guard lock(currentMu);
        if (current == this) current = nullptr;
    }
    std::lock_guard lock(mu_);
    stopped_ = true;
}

}  // namespace quorbit
