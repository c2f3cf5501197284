#pragma once
// One blocking connection to Redis (hiredis), with an end to every wait. Not shared between threads:
// the bus gives each of its threads one of its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

struct redisContext;

namespace quorbit::server {

struct RedisReply {
    enum class Kind { Nil, Integer, Text, Array } kind = Kind::Nil;
    std::int64_t integer = 0;
    std::string text;  // a string or a status
    std::vector<RedisReply> items;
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

    // A command and its reply; an error reply is an error.
    Result<RedisReply> command(const std::vector<std::string>& args);
    // Several commands sent at once, their replies in order (an error reply stays in place as text).
    Result<std::vector<RedisReply>> pipeline(const std::vector<std::vector<std::string>>& commands);
    // Sends without waiting for a reply (SUBSCRIBE).
    Status send(const std::vector<std::string>& args);
    // The next reply pushed by the server, or nothing when none came within `timeout`.
    Result<std::optional<RedisReply>> next(std::chrono::milliseconds timeout);
    bool broken() const;

private:
    explicit RedisLink(redisContext* context) : context_(context) {}
    Result<RedisReply> take(void* reply);
    redisContext* context_;
};

}  // namespace quorbit::server
