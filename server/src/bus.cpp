#include "bus.hpp"

#include "core/log.hpp"

namespace quorbit::server {

namespace {
constexpr size_t kMaxQueuedJobs = 100000;
constexpr auto kConnectTimeout = std::chrono::milliseconds(1000);
constexpr auto kListenSlice = std::chrono::milliseconds(200);
constexpr auto kRetryAfter = std::chrono::milliseconds(500);
}  // namespace

Bus::Bus(RedisAddress address, std::string channel, std::function<void(std::string)> onMessage,
         std::chrono::milliseconds tickEvery, std::function<void(RedisLink&)> onTick)
    : address_(std::move(address)), channel_(std::move(channel)), onMessage_(std::move(onMessage)),
      tickEvery_(tickEvery), onTick_(std::move(onTick)) {}

Bus::~Bus() { stop(); }

Status Bus::start() {
    auto commands = RedisLink::connect(address_, kConnectTimeout);
    if (!commands) return std::unexpected(commands.error());
    auto subscriber = RedisLink::connect(address_, kConnectTimeout);
    if (!subscriber) return std::unexpected(subscriber.error());
    if (auto sent = subscriber->send({"SUBSCRIBE", channel_}); !sent) return sent;
    commands_ = std::move(*commands);
    subscriber_ = std::move(*subscriber);
    commandThread_ = std::thread([this] { runCommands(); });
    subscriberThread_ = std::thread([this] { runSubscriber(); });
    return ok;
}

void Bus::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (commandThread_.joinable()) commandThread_.join();
    if (subscriberThread_.joinable()) subscriberThread_.join();
}

bool Bus::post(Job job) {
    {
        std::lock_guard lock(mu_);
        if (stopping_ || jobs_.size() >= kMaxQueuedJobs) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void Bus::publish(std::string channel, std::string payload, std::function<void(std::int64_t)> done) {
    bool queued = post([channel = std::move(channel), payload = std::move(payload), done](RedisLink* link) {
        auto reply = link ? link->command({"PUBLISH", channel, payload}) : fail("the bus is not reachable");
        if (done) done(reply ? reply->integer : 0);
    });
    if (!queued && done) done(0);
}

RedisLink* Bus::commandLink() {
    if (commands_ && !commands_->broken()) return &*commands_;
    auto link = RedisLink::connect(address_, kConnectTimeout);
    if (!link) {
        commands_.reset();
        return nullptr;
    }
    commands_ = std::move(*link);
    logf("[BUS] reconnected");
    return &*commands_;
}

void Bus::runCommands() {
    auto nextTick = std::chrono::steady_clock::now() + tickEvery_;
    for (;;) {
        std::deque<Job> batch;
        {
            std::unique_lock lock(mu_);
            wake_.wait_until(lock, nextTick, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            batch.swap(jobs_);
        }
        for (auto& job : batch) job(commandLink());
        if (std::chrono::steady_clock::now() >= nextTick) {
            if (auto* link = commandLink()) onTick_(*link);
            nextTick = std::chrono::steady_clock::now() + tickEvery_;
        }
    }
}

void Bus::runSubscriber() {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stopping_) return;
        }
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
