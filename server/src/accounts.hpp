#pragma once
// Sign-up, the password and refresh-token grants, log-out and the check of an access token, in the
// shapes the companion's account client speaks. Every call blocks (hashing, the database): run them
// on the work pool.
#include <chrono>
#include <string>

#include "access_tokens.hpp"
#include "failure_limiter.hpp"
#include "password_hasher.hpp"
#include "sign_in_throttle.hpp"
#include "store.hpp"

namespace quorbit::server {

// A refusal the client shows: HTTP status, a stable code and the message text.
struct AuthError {
    int status;
    std::string code;
    std::string message;
    int retryAfter = 0;  // seconds, for 429
};

struct Session {
    std::string accessToken, refreshToken;
    std::int64_t expiresIn = 0, expiresAt = 0;
    std::string userId, email;
};

template <class T>
using AuthResult = std::expected<T, AuthError>;

struct AccountsSettings {
    std::chrono::seconds accessTokenTtl, refreshTokenTtl;
};

class Accounts {
public:
    Accounts(Store& store, const AccessTokens& tokens, const PasswordHasher& hasher, AccountsSettings settings);

    // `sender` is the client's address as limits count it.
    AuthResult<Session> signUp(const std::string& email, const std::string& password, const std::string& sender);
    AuthResult<Session> signIn(const std::string& email, const std::string& password, const std::string& sender);
    AuthResult<Session> refresh(const std::string& refreshToken);
    // Ends the session of the token; its refresh tokens stop working and so does the token itself.
    AuthResult<void> logOut(const std::string& accessToken);
    // The claims of a valid token whose session is still open.
    AuthResult<TokenClaims> authenticate(const std::string& accessToken);

private:
    AuthResult<Session> startSession(const Account& account, const std::string& sessionId);

    Store& store_;
    const AccessTokens& tokens_;
    const PasswordHasher& hasher_;
    AccountsSettings settings_;
    std::string decoyHash_;  // checked for unknown addresses, so they take as long as known ones
    SignInThrottle signIns_;
    FailureLimiter signUps_{{.maxFailures = 10, .window = std::chrono::hours(1), .firstBlock = std::chrono::hours(1),
                             .longestBlock = std::chrono::hours(1)}};
};

// "Ada@Example.com " → "ada@example.com"; nothing when it is no plausible address.
std::optional<std::string> normalizeEmail(std::string_view email);

}  // namespace quorbit::server
