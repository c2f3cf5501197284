#include "bus.hpp"

#include "core/log.hpp"

namespace quorbit::server {

namespace {
constexpr size_t kMaxQueuedJobs = 100000;
constexpr auto kConnectTimeout = std::chrono::milliseconds(1000);
constexpr auto kListenSlice = std::chrono::milliseconds(200);
constexpr auto kRetryAfter = std::chrono::milliseconds(500);
}  // namespace

Bus::Lane::Lane(const RedisAddress& address, std::string name, std::chrono::milliseconds tickEvery,
                std::function<void(RedisLink&)> onTick)
    : address_(address), name_(std::move(name)), tickEvery_(tickEvery), onTick_(std::move(onTick)) {}

Status Bus::Lane::connect() {
    auto link = RedisLink::connect(address_, kConnectTimeout);
    if (!link) return std::unexpected(link.error());
    link_ = std::move(*link);
    return ok;
}

void Bus::Lane::start() { thread_ = std::thread([this] { run(); }); }

void Bus::Lane::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool Bus::Lane::post(Job job) {
    {
        std::lock_guard lock(mu_);
        if (stopping_ || jobs_.size() >= kMaxQueuedJobs) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

RedisLink* Bus::Lane::link() {
    if (link_ && !link_->broken()) return &*link_;
    if (link_) link_->settle();  // what waited on the lost link learns so
    if (auto status = connect(); !status) {
        link_.reset();
        return nullptr;
    }
    logf("[BUS] {} reconnected", name_);
    return &*link_;
}

void Bus::Lane::run() {
    auto nextTick = std::chrono::steady_clock::now() + tickEvery_;
    for (;;) {
        std::deque<Job> batch;
        {
            std::unique_lock lock(mu_);
            wake_.wait_until(lock, nextTick, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            batch.swap(jobs_);
        }
        for (auto& job : batch) job(link());
        if (link_) link_->settle();
        if (std::chrono::steady_clock::now() >= nextTick) {
            if (auto* connected = onTick_ ? link() : nullptr) onTick_(*connected);
            nextTick = std::chrono::steady_clock::now() + tickEvery_;
        }
    }
}

Bus::Bus(RedisAddress address, std::string channel, std::function<void(std::string)> onMessage,
         std::chrono::milliseconds tickEvery, std::function<void(RedisLink&)> onTick)
    : address_(std::move(address)), channel_(std::move(channel)), onMessage_(std::move(onMessage)),
      records_(address_, "records", tickEvery, std::move(onTick)), routing_(address_, "routing", tickEvery, {}) {}

Bus::~Bus() { stop(); }

Status Bus::start() {
    if (auto status = records_.connect(); !status) return status;
    if (auto status = routing_.connect(); !status) return status;
    auto subscriber = RedisLink::connect(address_, kConnectTimeout);
    if (!subscriber) return std::unexpected(subscriber.error());
    if (auto sent = subscriber->send({"SUBSCRIBE", channel_}); !sent) return sent;
    subscriber_ = std::move(*subscriber);
    records_.start();
    routing_.start();
    subscriberThread_ = std::thread([this] { runSubscriber(); });
    return ok;
}

void Bus::stop() {
    stopping_ = true;
    records_.stop();
    routing_.stop();
    if (subscriberThread_.joinable()) subscriberThread_.join();
}

void Bus::runSubscriber() {
    while (!stopping_) {
        if (!subscriber_ || subscriber_->broken()) {
            auto link = RedisLink::connect(address_, kConnectTimeout);
            if (!link || !link->send({"SUBSCRIBE", channel_})) {
                subscriber_.reset();
                std::this_thread::sleep_for(kRetryAfter);
                continue;
            }
            subscriber_ = std::move(*link);
        }
        auto pushed = subscriber_->next(kListenSlice);
        if (!pushed) {
            logf("[BUS] listening: {}", pushed.error().message);
            subscriber_.reset();
            continue;
        }
        // ["message", channel, payload]; subscription confirmations pass by.
        if (*pushed && (*pushed)->items.size() == 3 && (*pushed)->items[0].text == "message")
            onMessage_(std::move((*pushed)->items[2].text));
    }
}

}  // namespace quorbit::server
