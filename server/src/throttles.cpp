#include "throttles.hpp"

#include "bus.hpp"
#include "core/log.hpp"
#include "secrets.hpp"

namespace quorbit::server {

namespace {

using namespace std::chrono_literals;
constexpr auto kBusWait = 1000ms;
// When the counts cannot be read, the guess waits: a limit that fails open limits nothing.
constexpr auto kUnknownWait = 1s;

long long millis(std::chrono::seconds span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); }

// KEYS: failures, blocks so far, the block. ARGV: window, most failures, first block, longest
// block, how long the block count is remembered (all in milliseconds but the count).
constexpr std::string_view kFailureScript = R"(
local failures = redis.call('INCR', KEYS[1])
if failures == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[1]) end
if failures < tonumber(ARGV[2]) then return 0 end
redis.call('DEL', KEYS[1])
local blocks = redis.call('INCR', KEYS[2])
redis.call('PEXPIRE', KEYS[2], ARGV[5])
local block = math.min(tonumber(ARGV[4]), tonumber(ARGV[3]) * 2 ^ math.min(blocks - 1, 20))
redis.call('SET', KEYS[3], '1', 'PX', math.floor(block))
return 1)";

// Failures in a fixed window rather than a sliding one: one shared counter per key, and the same
// limits.
class BusFailureCounter final : public FailureCounter {
public:
    BusFailureCounter(Bus& bus, std::string name, FailureLimiter::Limits limits)
        : bus_(bus), prefix_("quorbit:throttle:" + std::move(name) + ":"), limits_(limits) {}

    std::chrono::seconds wait(const std::string& key, Clock::time_point) override {
        auto left = bus_.call<std::int64_t>(
            [block = keyOf(key, "block")](RedisLink& link) -> Result<std::int64_t> {
                auto reply = link.command({"PTTL", block});
                if (!reply) return std::unexpected(reply.error());
                return reply->integer;
            },
            kBusWait);
        if (!left) {
            logf("[THROTTLE] {}", left.error().message);
            return kUnknownWait;
        }
        return *left > 0 ? std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(*left)) : 0s;
    }

    void recordFailure(const std::string& key, Clock::time_point) override {
        std::vector<std::string> command{"EVAL", std::string(kFailureScript), "3", keyOf(key, "failures"),
                                         keyOf(key, "blocks"), keyOf(key, "block"), std::to_string(millis(limits_.window)),
                                         std::to_string(limits_.maxFailures), std::to_string(millis(limits_.firstBlock)),
                                         std::to_string(millis(limits_.longestBlock)),
                                         std::to_string(millis(limits_.longestBlock + limits_.window))};
        run(std::move(command));
    }

    void recordSuccess(const std::string& key) override {
        run({"DEL", keyOf(key, "failures"), keyOf(key, "blocks"), keyOf(key, "block")});
    }

private:
    // Keys carry a digest of the address or e-mail address, never the text itself.
    std::string keyOf(const std::string& key, std::string_view part) const {
        return prefix_ + sha256Hex(key).substr(0, 32) + ":" + std::string(part);
    }
    void run(std::vector<std::string> command) {
        auto done = bus_.call<bool>(
            [command = std::move(command)](RedisLink& link) -> Result<bool> {
                auto reply = link.command(command);
                if (!reply) return std::unexpected(reply.error());
                return true;
            },
            kBusWait);
        if (!done) logf("[THROTTLE] {}", done.error().message);
    }

    Bus& bus_;
    std::string prefix_;
    FailureLimiter::Limits limits_;
};

// At most `burst` in each window of burst/perSecond seconds, counted by all nodes together.
class BusAllowance final : public Allowance {
public:
    BusAllowance(Bus& bus, std::string name, int perSecond, int burst)
        : bus_(bus), prefix_("quorbit:allowance:" + std::move(name) + ":"), burst_(burst),
          window_(std::max(1, burst / perSecond)) {}

    bool take(Clock::time_point) override {
        auto window = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                          .count() /
                      window_;
        auto spent = bus_.call<std::int64_t>(
            [key = prefix_ + std::to_string(window), ttl = std::to_string(2 * window_)](RedisLink& link) -> Result<std::int64_t> {
                auto replies = link.pipeline({{"INCR", key}, {"EXPIRE", key, ttl}});
                if (!replies) return std::unexpected(replies.error());
                return replies->front().integer;
            },
            kBusWait);
        return spent && *spent <= burst_;
    }

private:
    Bus& bus_;
    std::string prefix_;
    int burst_;
    int window_;
};

}  // namespace

Throttles inMemoryThrottles() {
    return {[](const std::string&, FailureLimiter::Limits limits) -> std::unique_ptr<FailureCounter> {
                return std::make_unique<FailureLimiter>(limits);
            },
            [](const std::string&, int perSecond, int burst) -> std::unique_ptr<Allowance> {
                return std::make_unique<RateBudget>(perSecond, burst);
            }};
}

Throttles busThrottles(Bus& bus) {
    return {[&bus](const std::string& name, FailureLimiter::Limits limits) -> std::unique_ptr<FailureCounter> {
                return std::make_unique<BusFailureCounter>(bus, name, limits);
            },
            [&bus](const std::string& name, int perSecond, int burst) -> std::unique_ptr<Allowance> {
                return std::make_unique<BusAllowance>(bus, name, perSecond, burst);
            }};
}

}  // namespace quorbit::server
