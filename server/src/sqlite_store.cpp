#include "sqlite_store.hpp"

#include <variant>

#include <sqlite3.h>

#include "migrations.hpp"
#include "transaction.hpp"

namespace quorbit::server {

namespace {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

// One prepared statement with its values bound; finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql, std::initializer_list<Value> values) : db_(db) {
        rc_ = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr);
        int index = 1;
        for (const auto& value : values) {
            if (rc_ != SQLITE_OK) break;
            if (auto* n = std::get_if<std::int64_t>(&value)) rc_ = sqlite3_bind_int64(stmt_, index, *n);
            else if (auto* s = std::get_if<std::string>(&value))
                rc_ = sqlite3_bind_text(stmt_, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else rc_ = sqlite3_bind_null(stmt_, index);
            ++index;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while there is a row; an error ends it and is kept for error().
    bool step() {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return false;
        rc_ = sqlite3_step(stmt_);
        return rc_ == SQLITE_ROW;
    }
    Status done() {
        while (step()) {
        }
        return error();
    }
    Status error() const {
        if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE) return ok;
        return fail("database: {}", sqlite3_errmsg(db_));
    }
    bool constraintFailed() const { return rc_ == SQLITE_CONSTRAINT; }
    std::string text(int column) const {
        auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

Status exec(sqlite3* db, std::string_view sql, std::initializer_list<Value> values = {}) {
    return Statement(db, sql, values).done();
}

template <class Work>
auto transaction(sqlite3* db, Work work) -> decltype(work()) {
    return inTransaction([db](std::string_view sql) { return exec(db, sql); }, "BEGIN IMMEDIATE", std::move(work));
}

}  // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    std::unique_ptr<SqliteStore> store(new SqliteStore(db));
    if (rc != SQLITE_OK) return fail("open {}: {}", path, sqlite3_errmsg(db));
    sqlite3_busy_timeout(db, 5000);
    for (auto pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
        if (auto done = exec(db, pragma); !done) return wrap("open " + path, done.error());
    if (auto migrated = store->migrate(); !migrated) return wrap("migrate " + path, migrated.error());
    return store;
}

SqliteStore::~SqliteStore() { sqlite3_close_v2(db_); }

Status SqliteStore::migrate() {
    std::lock_guard lock(mu_);
    if (auto made = exec(db_, "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                              "description TEXT NOT NULL, applied_at BIGINT NOT NULL)");
        !made)
        return made;
    for (const auto& migration : migrations()) {
        auto applied = transaction(db_, [&]() -> Status {
            Statement seen(db_, "SELECT 1 FROM schema_migrations WHERE version = ?", {std::int64_t(migration.version)});
            if (seen.step()) return ok;
            if (auto e = seen.error(); !e) return e;
            for (auto sql : migration.statements)
                if (auto done = exec(db_, sql); !done) return done;
            return exec(db_, "INSERT INTO schema_migrations (version, description, applied_at) VALUES (?, ?, "
                             "strftime('%s','now'))",
                        {std::int64_t(migration.version), std::string(migration.description)});
        });
        if (!applied) return fail("version {}: {}", migration.version, applied.error().message);
    }
    return ok;
}

int SqliteStore::schemaVersion() {
    std::lock_guard lock(mu_);
    Statement query(db_, "SELECT MAX(version) FROM schema_migrations", {});
    return query.step() ? int(query.integer(0)) : 0;
}

Result<bool> SqliteStore::createAccount(const Account& account, std::int64_t now) {
    std::lock_guard lock(mu_);
    Statement insert(db_, "INSERT INTO accounts (id, email, password_hash, created_at) VALUES (?, ?, ?, ?)",
                     {account.id, account.email, account.passwordHash, now});
    auto done = insert.done();
    if (insert.constraintFailed()) return false;
    if (!done) return std::unexpected(done.error());
    return true;
}

Result<std::optional<Account>> SqliteStore::accountByEmail(const std::string& email) {
    std::lock_guard lock(mu_);
    Statement query(db_, "SELECT id, email, password_hash FROM accounts WHERE email = ?", {email});
    if (query.step()) return Account{query.text(0), query.text(1), query.text(2)};
    if (auto e = query.error(); !e) return std::unexpected(e.error());
    return std::nullopt;
}

Status SqliteStore::setPasswordHash(const std::string& accountId, const std::string& hash) {
    std::lock_guard lock(mu_);
    return exec(db_, "UPDATE accounts SET password_hash = ? WHERE id = ?", {hash, accountId});
}

Status SqliteStore::createSession(const std::string& sessionId, const std::string& accountId, std::int64_t now) {
    std::lock_guard lock(mu_);
    return exec(db_, "INSERT INTO sessions (id, account_id, created_at) VALUES (?, ?, ?)", {sessionId, accountId, now});
}

Result<bool> SqliteStore::sessionActive(const std::string& sessionId) {
    std::lock_guard lock(mu_);
    Statement query(db_, "SELECT 1 FROM sessions WHERE id = ? AND revoked_at IS NULL", {sessionId});
    if (query.step()) return true;
    if (auto e = query.error(); !e) return std::unexpected(e.error());
    return false;
}

Status SqliteStore::revokeSession(const std::string& sessionId, std::int64_t now) {
    std::lock_guard lock(mu_);
    return exec(db_, "UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", {now, sessionId});
}

Status SqliteStore::addRefreshToken(const std::string& tokenHash, const std::string& sessionId, std::int64_t now,
                                    std::int64_t expiresAt) {
    std::lock_guard lock(mu_);
    return exec(db_, "INSERT INTO refresh_tokens (token_hash, session_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
                {tokenHash, sessionId, now, expiresAt});
}

Result<RefreshUse> SqliteStore::useRefreshToken(const std::string& tokenHash, std::int64_t now) {
    std::lock_guard lock(mu_);
    return transaction(db_, [&]() -> Result<RefreshUse> {
        Statement query(db_,
                        "SELECT r.session_id, r.used_at, r.expires_at, s.revoked_at, a.id, a.email, a.password_hash "
                        "FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id "
                        "JOIN accounts a ON a.id = s.account_id WHERE r.token_hash = ?",
                        {tokenHash});
        RefreshUse use;
        if (!query.step()) {
            if (auto e = query.error(); !e) return std::unexpected(e.error());
            return use;
        }
        use.sessionId = query.text(0);
        bool used = !query.isNull(1), expired = query.integer(2) <= now, revoked = !query.isNull(3);
        if (revoked || expired) return use;
        if (used) {
            use.outcome = RefreshUse::Outcome::Reused;
            if (auto done = exec(db_, "UPDATE sessions SET revoked_at = ? WHERE id = ?", {now, use.sessionId}); !done)
                return std::unexpected(done.error());
            return use;
        }
        use.outcome = RefreshUse::Outcome::Valid;
        use.account = {query.text(4), query.text(5), query.text(6)};
        if (auto done = exec(db_, "UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?", {now, tokenHash}); !done)
            return std::unexpected(done.error());
        return use;
    });
}

Result<bool> SqliteStore::claimDevice(const std::string& accountId, const DeviceRecord& device) {
    std::lock_guard lock(mu_);
    return transaction(db_, [&]() -> Result<bool> {
        Statement owner(db_, "SELECT account_id FROM devices WHERE id = ?", {device.id});
        if (owner.step()) {
            if (owner.text(0) != accountId) return false;
            if (auto done = exec(db_, "UPDATE devices SET name = ?, platform = ?, last_seen_at = ? WHERE id = ?",
                                 {device.name, device.platform, device.lastSeenAt, device.id});
                !done)
                return std::unexpected(done.error());
            return true;
        }
        if (auto e = owner.error(); !e) return std::unexpected(e.error());
        if (auto done = exec(db_,
                             "INSERT INTO devices (id, account_id, name, platform, created_at, last_seen_at) "
                             "VALUES (?, ?, ?, ?, ?, ?)",
                             {device.id, accountId, device.name, device.platform, device.lastSeenAt, device.lastSeenAt});
            !done)
            return std::unexpected(done.error());
        return true;
    });
}

Result<std::vector<DeviceRecord>> SqliteStore::devicesOf(const std::string& accountId) {
    std::lock_guard lock(mu_);
    Statement query(db_, "SELECT id, name, platform, last_seen_at FROM devices WHERE account_id = ? ORDER BY created_at, id",
                    {accountId});
    std::vector<DeviceRecord> devices;
    while (query.step()) devices.push_back({query.text(0), query.text(1), query.text(2), query.integer(3)});
    if (auto e = query.error(); !e) return std::unexpected(e.error());
    return devices;
}

Status SqliteStore::purge(std::int64_t before) {
    std::lock_guard lock(mu_);
    return transaction(db_, [&]() -> Status {
        if (auto done = exec(db_,
                             "DELETE FROM refresh_tokens WHERE expires_at < ? OR used_at < ? OR session_id IN "
                             "(SELECT id FROM sessions WHERE revoked_at IS NOT NULL)",
                             {before, before});
            !done)
            return done;
        return exec(db_,
                    "DELETE FROM sessions WHERE (revoked_at < ?) OR (created_at < ? AND NOT EXISTS "
                    "(SELECT 1 FROM refresh_tokens r WHERE r.session_id = sessions.id))",
                    {before, before});
    });
}

}  // namespace quorbit::server
