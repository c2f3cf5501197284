#pragma once
// The embedded store: one SQLite file with a write-ahead log, one connection behind a mutex.
#include <memory>
#include <mutex>

#include "store.hpp"

struct sqlite3;

namespace quorbit::server {

class SqliteStore final : public Store {
public:
    // Opens (or creates) the file and applies the migrations it lacks.
    static Result<std::unique_ptr<SqliteStore>> open(const std::string& path);
    ~SqliteStore() override;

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

private:
    explicit SqliteStore(sqlite3* db) : db_(db) {}
    Status migrate();

    std::mutex mu_;
    sqlite3* db_;
};

}  // namespace quorbit::server
