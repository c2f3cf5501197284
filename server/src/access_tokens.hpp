#pragma once
// Short-lived access tokens: the account, the sign-in session and the expiry, signed with
// HMAC-SHA256 under a key kept in the data folder. Checking one needs no database.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace quorbit::server {

struct TokenClaims {
    std::string accountId;
    std::string sessionId;
    std::int64_t expiresAt = 0;  // seconds since the epoch
};

class AccessTokens {
public:
    // Reads DATA_DIR/token.key, making it (readable by the owner only) when missing.
    static Result<AccessTokens> open(const std::string& dataDir);
    explicit AccessTokens(std::string key) : key_(std::move(key)) {}

    std::string issue(const TokenClaims& claims) const;
    // The claims of a token this server signed that has not expired at `now`.
    Result<TokenClaims> check(std::string_view token, std::int64_t now) const;

private:
    std::string mac(std::string_view payload) const;
    std::string key_;
};

std::int64_t unixNow();

}  // namespace quorbit::server
