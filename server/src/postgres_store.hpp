#pragma once
// The shared store of many nodes: PostgreSQL through libpq. Each calling thread takes a connection
// of its own from a small pool, so a slow query on one work thread never holds up another.
#include <memory>
#include <mutex>
#include <vector>

#include "store.hpp"

struct pg_conn;

namespace quorbit::server {

class PostgresStore final : public Store {
public:
    // Connects with a libpq connection string or URL and applies the migrations it lacks; nodes that
    // start together take turns through an advisory lock.
    static Result<std::unique_ptr<PostgresStore>> open(const std::string& url);
    ~PostgresStore() override;

    Result<bool> createAccount(const Account& account, std::int64_t now) override;
    Result<std::optional<Account>> accountByEmail(const std::string& email) override;
    Status setPasswordHash(const std::string& accountId, const std::string& hash) override;
    Status createSession(const std::string& sessionId, const std::string& accountId, std::int64_t now) override;
    Result<bool> sessionActive(const std::string& sessionId) override;
    Status revokeSession(const std::string& sessionId, std::int64_t now) override;
    Status addRefreshToken(const std::string& tokenHash, const std::string& sessionId, std::int64_t now,
                           std::int64_t expiresAt) override;
    Result<RefreshUse> useRefreshToken(const std::string& tokenHash, std::int64_t now) override;
    Result<bool> claimDevice(const std::string& accountId, const DeviceRecord& device) override;
    Result<std::vector<DeviceRecord>> devicesOf(const std::string& accountId) override;
    Status purge(std::int64_t before) override;

    int schemaVersion();

    // A connection held for one call, returned to the pool after it (or dropped when it broke).
    class Lease;

private:
    explicit PostgresStore(std::string url) : url_(std::move(url)) {}
    Result<Lease> lease();
    void giveBack(pg_conn* conn);
    Status migrate();

    std::string url_;
    std::mutex mu_;
    std::vector<pg_conn*> idle_;
};

}  // namespace quorbit::server
