#pragma once
// One blocking connection to Redis (hiredis), with an end to every wait. Not shared between threads:
// the bus gives each of its threads one of its own.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

struct redisContext;

namespace quorbit::server {

struct RedisReply {
    enum class Kind { Nil, Integer, Text, Error, Array } kind = Kind::Nil;
    std::int64_t integer = 0;
    std::string text;  // a string, a status or an error
    std::vector<RedisReply> items;
};

// A Lua script called by its digest, so that its text crosses the wire only when Redis lacks it.
class RedisScript {
public:
    explicit RedisScript(std::string_view text);
    const std::string& text() const { return text_; }
    const std::string& digest() const { return digest_; }

private:
    std::string text_, digest_;
};

// One call of a script: the number of keys, the keys, then the arguments.
struct ScriptCall {
    const RedisScript* script;
    std::vector<std::string> args;
};

// redis://[:password@]host[:port]
struct RedisAddress {
    std::string host;
    int port = 6379;
    std::string password;
};
Result<RedisAddress> parseRedisUrl(std::string_view url);

class RedisLink {
public:
    static Result<RedisLink> connect(const RedisAddress& address, std::chrono::milliseconds timeout);
    RedisLink(RedisLink&&) noexcept;
    RedisLink& operator=(RedisLink&&) noexcept;
    ~RedisLink();

    // A command and its reply; an error reply is an error. Deferred replies are read first.
    Result<RedisReply> command(const std::vector<std::string>& args);
    // Queues a command without waiting: `done` gets its reply at the next settle() or command, so
    // that commands queued together cost one round trip.
    void defer(const std::vector<std::string>& args, std::function<void(Result<RedisReply>)> done);
    // Sends what was deferred and hands each reply to its `done`, in order.
    void settle();
    // Several commands sent at once, their replies in order (an error reply stays in place).
    Result<std::vector<RedisReply>> pipeline(const std::vector<std::vector<std::string>>& commands);
    // Script calls sent at once by digest; those Redis did not know (a restart, SCRIPT FLUSH) are sent
    // again with their text, which also teaches it to Redis. Replies in order, as pipeline's.
    Result<std::vector<RedisReply>> evaluate(const std::vector<ScriptCall>& calls);
    // Sends without waiting for a reply (SUBSCRIBE).
    Status send(const std::vector<std::string>& args);
    // The next reply pushed by the server, or nothing when none came within `timeout`.
    Result<std::optional<RedisReply>> next(std::chrono::milliseconds timeout);
    bool broken() const;

private:
    explicit RedisLink(redisContext* context) : context_(context) {}
    Result<RedisReply> take(void* reply);
    redisContext* context_;
    std::deque<std::function<void(Result<RedisReply>)>> deferred_;
};

}  // namespace quorbit::server
