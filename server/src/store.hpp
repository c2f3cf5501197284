#pragma once
// What the server keeps: accounts, sign-in sessions with their refresh tokens, and which account
// owns which device. Calls block on storage: they run on the work pool, never on network threads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace quorbit::server {

struct Account {
    std::string id, email, passwordHash;
};

struct DeviceRecord {
    std::string id, name, platform;
    std::int64_t lastSeenAt = 0;
};

struct RefreshUse {
    enum class Outcome { Valid, Reused, Unknown } outcome = Outcome::Unknown;
    std::string sessionId;
    Account account;  // for Valid
};

class Store {
public:
    virtual ~Store() = default;

    // False when the e-mail address already has an account.
    virtual Result<bool> createAccount(const Account& account, std::int64_t now) = 0;
    virtual Result<std::optional<Account>> accountByEmail(const std::string& email) = 0;
    virtual Status setPasswordHash(const std::string& accountId, const std::string& hash) = 0;

    virtual Status createSession(const std::string& sessionId, const std::string& accountId, std::int64_t now) = 0;
    virtual Result<bool> sessionActive(const std::string& sessionId) = 0;
    // Ends the session and every refresh token of it.
    virtual Status revokeSession(const std::string& sessionId, std::int64_t now) = 0;

    virtual Status addRefreshToken(const std::string& tokenHash, const std::string& sessionId, std::int64_t now,
                                   std::int64_t expiresAt) = 0;
    // Marks a valid token used (each is good once). A token used before ends its session: someone
    // else holds a copy.
    virtual Result<RefreshUse> useRefreshToken(const std::string& tokenHash, std::int64_t now) = 0;

    // Records the device for the account; false when another account owns that id.
    virtual Result<bool> claimDevice(const std::string& accountId, const DeviceRecord& device) = 0;
    virtual Result<std::vector<DeviceRecord>> devicesOf(const std::string& accountId) = 0;

    // Forgets refresh tokens that expired or were used, and sessions ended, before `before`.
    virtual Status purge(std::int64_t before) = 0;
};

}  // namespace quorbit::server
