#include "redis_link.hpp"

#include <charconv>

#include <hiredis/hiredis.h>
#include <openssl/evp.h>
#include <poll.h>

namespace quorbit::server {

namespace {

// The longest a command waits for its reply once the connection is up.
constexpr auto kCommandTimeout = std::chrono::seconds(2);

timeval toTimeval(std::chrono::milliseconds timeout) {
    return {static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
}

RedisReply convert(const redisReply* reply) {
    RedisReply out;
    switch (reply->type) {
    case REDIS_REPLY_INTEGER:
        out.kind = RedisReply::Kind::Integer;
        out.integer = reply->integer;
        break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
        out.kind = RedisReply::Kind::Text;
        out.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_ERROR:
        out.kind = RedisReply::Kind::Error;
        out.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_ARRAY:
        out.kind = RedisReply::Kind::Array;
        for (size_t i = 0; i < reply->elements; ++i) out.items.push_back(convert(reply->element[i]));
        break;
    default:
        break;
    }
    return out;
}

void appendArgv(redisContext* context, const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    redisAppendCommandArgv(context, int(argv.size()), argv.data(), lengths.data());
}

std::vector<std::string> scriptCommand(const ScriptCall& call, bool byDigest) {
    std::vector<std::string> command{byDigest ? "EVALSHA" : "EVAL",
                                     byDigest ? call.script->digest() : call.script->text()};
    command.insert(command.end(), call.args.begin(), call.args.end());
    return command;
}

}  // namespace

RedisScript::RedisScript(std::string_view text) : text_(text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    constexpr char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        digest_ += kHex[digest[i] >> 4];
        digest_ += kHex[digest[i] & 0xf];
    }
}

Result<RedisAddress> parseRedisUrl(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme)) return fail("a Redis URL starts with redis://");
    url.remove_prefix(scheme.size());
    if (auto slash = url.find('/'); slash != std::string_view::npos) url = url.substr(0, slash);
    RedisAddress address;
    if (auto at = url.rfind('@'); at != std::string_view::npos) {
        auto credentials = url.substr(0, at);
        auto colon = credentials.find(':');
        address.password = std::string(colon == std::string_view::npos ? credentials : credentials.substr(colon + 1));
        url.remove_prefix(at + 1);
    }
    auto colon = url.rfind(':');
    bool bracketed = url.starts_with('[');
    if (colon != std::string_view::npos && (!bracketed || colon > url.find(']'))) {
        auto port = url.substr(colon + 1);
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        if (ec != std::errc() || end != port.data() + port.size() || address.port < 1 || address.port > 65535)
            return fail("the port of the Redis URL is not a number from 1 to 65535");
        url = url.substr(0, colon);
    }
    if (bracketed && url.size() >= 2 && url.back() == ']') url = url.substr(1, url.size() - 2);
    if (url.empty()) return fail("the Redis URL names no host");
    address.host = std::string(url);
    return address;
}

Result<RedisLink> RedisLink::connect(const RedisAddress& address, std::chrono::milliseconds timeout) {
    redisContext* context = redisConnectWithTimeout(address.host.c_str(), address.port, toTimeval(timeout));
    if (!context) return fail("bus: out of memory");
    RedisLink link(context);
    if (context->err) return fail("bus {}:{}: {}", address.host, address.port, context->errstr);
    redisSetTimeout(context, toTimeval(std::chrono::duration_cast<std::chrono::milliseconds>(kCommandTimeout)));
    if (!address.password.empty()) {
        if (auto auth = link.command({"AUTH", address.password}); !auth) return std::unexpected(auth.error());
    }
    return link;
}

RedisLink::RedisLink(RedisLink&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), deferred_(std::move(other.deferred_)) {}

RedisLink& RedisLink::operator=(RedisLink&& other) noexcept {
    if (this != &other) {
        if (context_) redisFree(context_);
        context_ = std::exchange(other.context_, nullptr);
        deferred_ = std::move(other.deferred_);
    }
    return *this;
}

RedisLink::~RedisLink() {
    if (context_) redisFree(context_);
}

bool RedisLink::broken() const { return !context_ || context_->err != 0; }

Result<RedisReply> RedisLink::take(void* raw) {
    auto* reply = static_cast<redisReply*>(raw);
    if (!reply) return fail("bus: {}", context_->errstr[0] ? context_->errstr : "connection lost");
    auto converted = convert(reply);
    freeReplyObject(reply);
    if (converted.kind == RedisReply::Kind::Error) return fail("bus: {}", converted.text);
    return converted;
}

Result<RedisReply> RedisLink::command(const std::vector<std::string>& args) {
    settle();
    if (broken()) return fail("bus: connection lost");
    appendArgv(context_, args);
    void* reply = nullptr;
    if (redisGetReply(context_, &reply) != REDIS_OK) return fail("bus: {}", context_->errstr);
    return take(reply);
}

void RedisLink::defer(const std::vector<std::string>& args, std::function<void(Result<RedisReply>)> done) {
    if (broken()) return done(fail("bus: connection lost"));
    appendArgv(context_, args);
    deferred_.push_back(std::move(done));
}

void RedisLink::settle() {
    while (!deferred_.empty()) {
        auto done = std::move(deferred_.front());
        deferred_.pop_front();
        void* reply = nullptr;
        if (broken() || redisGetReply(context_, &reply) != REDIS_OK) done(fail("bus: connection lost"));
        else done(take(reply));
    }
}

Result<std::vector<RedisReply>> RedisLink::pipeline(const std::vector<std::vector<std::string>>& commands) {
    settle();
    if (broken()) return fail("bus: connection lost");
    for (const auto& args : commands) appendArgv(context_, args);
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(context_, &raw) != REDIS_OK) return fail("bus: {}", context_->errstr);
        auto* reply = static_cast<redisReply*>(raw);
        replies.push_back(convert(reply));
        freeReplyObject(reply);
    }
    return replies;
}

Result<std::vector<RedisReply>> RedisLink::evaluate(const std::vector<ScriptCall>& calls) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(calls.size());
    for (const auto& call : calls) commands.push_back(scriptCommand(call, true));
    auto replies = pipeline(commands);
    if (!replies) return replies;
    std::vector<size_t> unknown;
    commands.clear();
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& reply = (*replies)[i];
        if (reply.kind == RedisReply::Kind::Error && reply.text.starts_with("NOSCRIPT")) {
            unknown.push_back(i);
            commands.push_back(scriptCommand(calls[i], false));
        }
    }
    if (unknown.empty()) return replies;
    auto again = pipeline(commands);
    if (!again) return std::unexpected(again.error());
    for (size_t k = 0; k < unknown.size(); ++k) (*replies)[unknown[k]] = std::move((*again)[k]);
    return replies;
}

Status RedisLink::send(const std::vector<std::string>& args) {
    if (broken()) return fail("bus: connection lost");
    appendArgv(context_, args);
    int done = 0;
    while (!done)
        if (redisBufferWrite(context_, &done) != REDIS_OK) return fail("bus: {}", context_->errstr);
    return ok;
}

Result<std::optional<RedisReply>> RedisLink::next(std::chrono::milliseconds timeout) {
    if (broken()) return fail("bus: connection lost");
    void* raw = nullptr;
    if (redisGetReplyFromReader(context_, &raw) != REDIS_OK) return fail("bus: {}", context_->errstr);
    if (!raw) {
        pollfd ready{context_->fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, int(timeout.count()));
        if (polled < 0) return fail("bus: poll failed");
        if (polled == 0) return std::nullopt;
        if (redisBufferRead(context_) != REDIS_OK) return fail("bus: {}", context_->errstr);
        if (redisGetReplyFromReader(context_, &raw) != REDIS_OK) return fail("bus: {}", context_->errstr);
        if (!raw) return std::nullopt;
    }
    auto reply = take(raw);
    if (!reply) return std::unexpected(reply.error());
    return std::optional<RedisReply>(std::move(*reply));
}

}  // namespace quorbit::server
