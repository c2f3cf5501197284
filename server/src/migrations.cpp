#include "migrations.hpp"

#include <array>

namespace quorbit::server {

namespace {

// Times are seconds since the epoch; ids are random UUIDs; refresh tokens are kept only as their
// SHA-256 (hex), so a copy of the database signs no one in.
constexpr std::array<std::string_view, 7> kInitial{
    "CREATE TABLE accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, "
    "created_at BIGINT NOT NULL)",
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "created_at BIGINT NOT NULL, revoked_at BIGINT)",
    "CREATE INDEX sessions_account ON sessions(account_id)",
    "CREATE TABLE refresh_tokens (token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id), "
    "created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, used_at BIGINT)",
    "CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id)",
    "CREATE TABLE devices (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "name TEXT NOT NULL, platform TEXT NOT NULL, created_at BIGINT NOT NULL, last_seen_at BIGINT NOT NULL)",
    "CREATE INDEX devices_account ON devices(account_id)",
};

constexpr std::array<Migration, 1> kMigrations{
    Migration{1, "accounts, sessions, refresh tokens, devices", kInitial},
};

}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

}  // namespace quorbit::server
