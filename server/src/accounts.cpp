#include "accounts.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "secrets.hpp"

namespace quorbit::server {

namespace {

constexpr size_t kMinPassword = 8;
constexpr size_t kMaxPassword = 1024;

AuthError serviceError(const Error& error) {
    logf("[ACCOUNTS] {}", error.message);
    return {500, "unexpected_failure", "The service failed. Please try again."};
}

AuthError invalidCredentials() { return {400, "invalid_credentials", "Invalid login credentials"}; }

AuthError tooMany(std::chrono::seconds wait) {
    return {429, "over_request_rate_limit",
            fmt::format("Too many attempts. Try again in {} seconds.", wait.count()), int(wait.count())};
}

}  // namespace

std::optional<std::string> normalizeEmail(std::string_view email) {
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front()))) email.remove_prefix(1);
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back()))) email.remove_suffix(1);
    auto at = email.find('@');
    if (email.size() < 3 || email.size() > 254 || at == 0 || at == std::string_view::npos || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string_view::npos)
        return std::nullopt;
    std::string out;
    for (char c : email) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return std::nullopt;
        out += char(std::tolower(byte));
    }
    return out;
}

Accounts::Accounts(Store& store, const AccessTokens& tokens, const PasswordHasher& hasher, AccountsSettings settings)
    : store_(store), tokens_(tokens), hasher_(hasher), settings_(settings),
      decoyHash_(hasher.hash(randomBytes(16)).value_or("")) {}

AuthResult<Session> Accounts::startSession(const Account& account, const std::string& sessionId) {
    auto now = unixNow();
    Session session;
    session.expiresIn = settings_.accessTokenTtl.count();
    session.expiresAt = now + session.expiresIn;
    session.accessToken = tokens_.issue({account.id, sessionId, session.expiresAt});
    session.refreshToken = base64Url(randomBytes(32));
    session.userId = account.id;
    session.email = account.email;
    if (auto added = store_.addRefreshToken(sha256Hex(session.refreshToken), sessionId, now,
                                            now + settings_.refreshTokenTtl.count());
        !added)
        return std::unexpected(serviceError(added.error()));
    return session;
}

AuthResult<Session> Accounts::signUp(const std::string& email, const std::string& password, const std::string& sender) {
    auto address = normalizeEmail(email);
    if (!address) return std::unexpected(AuthError{400, "email_address_invalid", "Unable to validate email address: invalid format"});
    if (password.size() < kMinPassword)
        return std::unexpected(AuthError{422, "weak_password", fmt::format("Password should be at least {} characters.", kMinPassword)});
    if (password.size() > kMaxPassword) return std::unexpected(AuthError{422, "weak_password", "Password is too long."});
    auto now = FailureLimiter::Clock::now();
    if (auto wait = signUps_.wait(sender, now); wait.count() > 0) return std::unexpected(tooMany(wait));
    signUps_.recordFailure(sender, now);  // every sign-up counts against the sender's hourly allowance

    auto hash = hasher_.hash(password);
    if (!hash) return std::unexpected(serviceError(hash.error()));
    Account account{randomUuid(), *address, *hash};
    auto created = store_.createAccount(account, unixNow());
    if (!created) return std::unexpected(serviceError(created.error()));
    if (!*created) return std::unexpected(AuthError{422, "user_already_exists", "User already registered"});
    logf("[ACCOUNTS] account {} created", account.id);
    auto sessionId = randomUuid();
    if (auto made = store_.createSession(sessionId, account.id, unixNow()); !made)
        return std::unexpected(serviceError(made.error()));
    return startSession(account, sessionId);
}

AuthResult<Session> Accounts::signIn(const std::string& email, const std::string& password, const std::string& sender) {
    auto address = normalizeEmail(email);
    if (!address || password.size() > kMaxPassword) return std::unexpected(invalidCredentials());
    auto now = FailureLimiter::Clock::now();
    if (auto wait = signIns_.wait(sender, *address, now); wait.count() > 0) return std::unexpected(tooMany(wait));

    auto account = store_.accountByEmail(*address);
    if (!account) return std::unexpected(serviceError(account.error()));
    bool matches = *account ? hasher_.verify((*account)->passwordHash, password) : (hasher_.verify(decoyHash_, password), false);
    if (!matches) {
        signIns_.recordFailure(sender, *address, now);
        return std::unexpected(invalidCredentials());
    }
    signIns_.recordSuccess(*address);
    const Account& found = **account;
    if (hasher_.needsRehash(found.passwordHash)) {
        if (auto rehashed = hasher_.hash(password)) (void)store_.setPasswordHash(found.id, *rehashed);
    }
    auto sessionId = randomUuid();
    if (auto made = store_.createSession(sessionId, found.id, unixNow()); !made)
        return std::unexpected(serviceError(made.error()));
    return startSession(found, sessionId);
}

AuthResult<Session> Accounts::refresh(const std::string& refreshToken) {
    AuthError notFound{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"};
    if (refreshToken.empty() || refreshToken.size() > 256) return std::unexpected(notFound);
    auto use = store_.useRefreshToken(sha256Hex(refreshToken), unixNow());
    if (!use) return std::unexpected(serviceError(use.error()));
    switch (use->outcome) {
        case RefreshUse::Outcome::Valid: return startSession(use->account, use->sessionId);
        case RefreshUse::Outcome::Reused:
            logf("[ACCOUNTS] a used refresh token came back: session {} ended", use->sessionId);
            return std::unexpected(AuthError{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"});
        case RefreshUse::Outcome::Unknown: break;
    }
    return std::unexpected(notFound);
}

AuthResult<TokenClaims> Accounts::authenticate(const std::string& accessToken) {
    AuthError refused{401, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is expired or revoked"};
    auto claims = tokens_.check(accessToken, unixNow());
    if (!claims) return std::unexpected(refused);
    auto active = store_.sessionActive(claims->sessionId);
    if (!active) return std::unexpected(serviceError(active.error()));
    if (!*active) return std::unexpected(refused);
    return *claims;
}

AuthResult<void> Accounts::logOut(const std::string& accessToken) {
    auto claims = authenticate(accessToken);
    if (!claims) return std::unexpected(claims.error());
    if (auto revoked = store_.revokeSession(claims->sessionId, unixNow()); !revoked)
        return std::unexpected(serviceError(revoked.error()));
    return {};
}

}  // namespace quorbit::server
