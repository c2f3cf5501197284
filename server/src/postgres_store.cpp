#include "postgres_store.hpp"

#include <variant>

#include <libpq-fe.h>

#include "migrations.hpp"
#include "transaction.hpp"

namespace quorbit::server {

namespace {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

constexpr std::string_view kUniqueViolation = "23505";
// Every wait on the database ends: connecting, and each statement.
constexpr const char* kConnectTimeoutSeconds = "5";
constexpr const char* kSessionSettings = "SET statement_timeout = 5000; SET lock_timeout = 5000";
constexpr std::int64_t kMigrationLock = 0x71756f72;  // any number all nodes agree on

class Rows {
public:
    explicit Rows(PGresult* result) : result_(result) {}
    ~Rows() { PQclear(result_); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    bool good() const {
        auto status = PQresultStatus(result_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    Status error() const {
        if (good()) return ok;
        return fail("database: {}", result_ ? PQresultErrorMessage(result_) : "no result");
    }
    bool uniqueViolation() const {
        const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
        return state && kUniqueViolation == state;
    }
    int count() const { return PQntuples(result_); }
    std::string text(int row, int column) const {
        return {PQgetvalue(result_, row, column), size_t(PQgetlength(result_, row, column))};
    }
    std::int64_t integer(int row, int column) const { return std::stoll(text(row, column)); }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column); }

private:
    PGresult* result_;
};

Rows query(PGconn* conn, std::string_view sql, std::initializer_list<Value> values = {}) {
    std::vector<std::string> texts;
    std::vector<const char*> params;
    texts.reserve(values.size());
    for (const auto& value : values) {
        if (auto* n = std::get_if<std::int64_t>(&value)) texts.push_back(std::to_string(*n));
        else if (auto* s = std::get_if<std::string>(&value)) texts.push_back(*s);
        else texts.emplace_back();
    }
    size_t i = 0;
    for (const auto& value : values) {
        params.push_back(std::holds_alternative<std::nullptr_t>(value) ? nullptr : texts[i].c_str());
        ++i;
    }
    std::string statement(sql);
    return Rows(PQexecParams(conn, statement.c_str(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
}

Status exec(PGconn* conn, std::string_view sql, std::initializer_list<Value> values = {}) {
    return query(conn, sql, values).error();
}

template <class Work>
auto transaction(PGconn* conn, Work work) -> decltype(work()) {
    return inTransaction([conn](std::string_view sql) { return exec(conn, sql); }, "BEGIN", std::move(work));
}

}  // namespace

class PostgresStore::Lease {
public:
    Lease(PostgresStore& store, PGconn* conn) : store_(&store), conn_(conn) {}
    Lease(Lease&& other) noexcept : store_(other.store_), conn_(std::exchange(other.conn_, nullptr)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
        if (conn_) store_->giveBack(conn_);
    }
    PGconn* get() const { return conn_; }

private:
    PostgresStore* store_;
    PGconn* conn_;
};

Result<PostgresStore::Lease> PostgresStore::lease() {
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            auto* conn = idle_.back();
            idle_.pop_back();
            return Lease(*this, conn);
        }
    }
    const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {url_.c_str(), kConnectTimeoutSeconds, "quorbit-server", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = conn ? PQerrorMessage(conn) : "out of memory";
        PQfinish(conn);
        return fail("database: {}", message);
    }
    if (auto set = Rows(PQexec(conn, kSessionSettings)).error(); !set) {
        PQfinish(conn);
        return std::unexpected(set.error());
    }
    return Lease(*this, conn);
}

void PostgresStore::giveBack(PGconn* conn) {
    // A broken connection, or one left inside a transaction by a failure, is not reused.
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
        PQfinish(conn);
        return;
    }
    std::lock_guard lock(mu_);
    idle_.push_back(conn);
}

Result<std::unique_ptr<PostgresStore>> PostgresStore::open(const std::string& url) {
    std::unique_ptr<PostgresStore> store(new PostgresStore(url));
    if (auto migrated = store->migrate(); !migrated) return wrap("migrate the database", migrated.error());
    return store;
}

PostgresStore::~PostgresStore() {
    for (auto* conn : idle_) PQfinish(conn);
}

Status PostgresStore::migrate() {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto* db = conn->get();
    if (auto locked = exec(db, "SELECT pg_advisory_lock($1)", {kMigrationLock}); !locked) return locked;
    auto applyAll = [&]() -> Status {
        if (auto made = exec(db, "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                                 "description TEXT NOT NULL, applied_at BIGINT NOT NULL)");
            !made)
            return made;
        for (const auto& migration : migrations()) {
            auto applied = transaction(db, [&]() -> Status {
                auto seen = query(db, "SELECT 1 FROM schema_migrations WHERE version = $1",
                                  {std::int64_t(migration.version)});
                if (!seen.good()) return seen.error();
                if (seen.count() > 0) return ok;
                for (auto sql : migration.statements)
                    if (auto done = exec(db, sql); !done) return done;
                return exec(db,
                            "INSERT INTO schema_migrations (version, description, applied_at) VALUES ($1, $2, "
                            "EXTRACT(EPOCH FROM now())::BIGINT)",
                            {std::int64_t(migration.version), std::string(migration.description)});
            });
            if (!applied) return fail("version {}: {}", migration.version, applied.error().message);
        }
        return ok;
    };
    auto applied = applyAll();
    (void)exec(db, "SELECT pg_advisory_unlock($1)", {kMigrationLock});
    return applied;
}

int PostgresStore::schemaVersion() {
    auto conn = lease();
    if (!conn) return 0;
    auto rows = query(conn->get(), "SELECT MAX(version) FROM schema_migrations");
    return rows.good() && rows.count() == 1 && !rows.isNull(0, 0) ? int(rows.integer(0, 0)) : 0;
}

Result<bool> PostgresStore::createAccount(const Account& account, std::int64_t now) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto rows = query(conn->get(), "INSERT INTO accounts (id, email, password_hash, created_at) VALUES ($1, $2, $3, $4)",
                      {account.id, account.email, account.passwordHash, now});
    if (rows.uniqueViolation()) return false;
    if (auto e = rows.error(); !e) return std::unexpected(e.error());
    return true;
}

Result<std::optional<Account>> PostgresStore::accountByEmail(const std::string& email) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto rows = query(conn->get(), "SELECT id, email, password_hash FROM accounts WHERE email = $1", {email});
    if (auto e = rows.error(); !e) return std::unexpected(e.error());
    if (rows.count() == 0) return std::nullopt;
    return Account{rows.text(0, 0), rows.text(0, 1), rows.text(0, 2)};
}

Status PostgresStore::setPasswordHash(const std::string& accountId, const std::string& hash) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    return exec(conn->get(), "UPDATE accounts SET password_hash = $1 WHERE id = $2", {hash, accountId});
}

Status PostgresStore::createSession(const std::string& sessionId, const std::string& accountId, std::int64_t now) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    return exec(conn->get(), "INSERT INTO sessions (id, account_id, created_at) VALUES ($1, $2, $3)",
                {sessionId, accountId, now});
}

Result<bool> PostgresStore::sessionActive(const std::string& sessionId) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto rows = query(conn->get(), "SELECT 1 FROM sessions WHERE id = $1 AND revoked_at IS NULL", {sessionId});
    if (auto e = rows.error(); !e) return std::unexpected(e.error());
    return rows.count() > 0;
}

Status PostgresStore::revokeSession(const std::string& sessionId, std::int64_t now) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    return exec(conn->get(), "UPDATE sessions SET revoked_at = $1 WHERE id = $2 AND revoked_at IS NULL",
                {now, sessionId});
}

Status PostgresStore::addRefreshToken(const std::string& tokenHash, const std::string& sessionId, std::int64_t now,
                                      std::int64_t expiresAt) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    return exec(conn->get(),
                "INSERT INTO refresh_tokens (token_hash, session_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
                {tokenHash, sessionId, now, expiresAt});
}

Result<RefreshUse> PostgresStore::useRefreshToken(const std::string& tokenHash, std::int64_t now) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto* db = conn->get();
    return transaction(db, [&]() -> Result<RefreshUse> {
        // The row stays locked until the end, so two nodes given the same token cannot both use it.
        auto rows = query(db,
                          "SELECT r.session_id, r.used_at, r.expires_at, s.revoked_at, a.id, a.email, a.password_hash "
                          "FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id "
                          "JOIN accounts a ON a.id = s.account_id WHERE r.token_hash = $1 FOR UPDATE OF r, s",
                          {tokenHash});
        if (auto e = rows.error(); !e) return std::unexpected(e.error());
        RefreshUse use;
        if (rows.count() == 0) return use;
        use.sessionId = rows.text(0, 0);
        bool used = !rows.isNull(0, 1), expired = rows.integer(0, 2) <= now, revoked = !rows.isNull(0, 3);
        if (revoked || expired) return use;
        if (used) {
            use.outcome = RefreshUse::Outcome::Reused;
            if (auto done = exec(db, "UPDATE sessions SET revoked_at = $1 WHERE id = $2", {now, use.sessionId}); !done)
                return std::unexpected(done.error());
            return use;
        }
        use.outcome = RefreshUse::Outcome::Valid;
        use.account = {rows.text(0, 4), rows.text(0, 5), rows.text(0, 6)};
        if (auto done = exec(db, "UPDATE refresh_tokens SET used_at = $1 WHERE token_hash = $2", {now, tokenHash});
            !done)
            return std::unexpected(done.error());
        return use;
    });
}

Result<bool> PostgresStore::claimDevice(const std::string& accountId, const DeviceRecord& device) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    // One statement, so two nodes registering the same new id at once cannot both win it.
    auto rows = query(conn->get(),
                      "INSERT INTO devices (id, account_id, name, platform, created_at, last_seen_at) "
                      "VALUES ($1, $2, $3, $4, $5, $5) ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, "
                      "platform = EXCLUDED.platform, last_seen_at = EXCLUDED.last_seen_at "
                      "WHERE devices.account_id = EXCLUDED.account_id RETURNING id",
                      {device.id, accountId, device.name, device.platform, device.lastSeenAt});
    if (auto e = rows.error(); !e) return std::unexpected(e.error());
    return rows.count() == 1;
}

Result<std::vector<DeviceRecord>> PostgresStore::devicesOf(const std::string& accountId) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto rows = query(conn->get(),
                      "SELECT id, name, platform, last_seen_at FROM devices WHERE account_id = $1 ORDER BY created_at, id",
                      {accountId});
    if (auto e = rows.error(); !e) return std::unexpected(e.error());
    std::vector<DeviceRecord> devices;
    for (int i = 0; i < rows.count(); ++i)
        devices.push_back({rows.text(i, 0), rows.text(i, 1), rows.text(i, 2), rows.integer(i, 3)});
    return devices;
}

Status PostgresStore::purge(std::int64_t before) {
    auto conn = lease();
    if (!conn) return std::unexpected(conn.error());
    auto* db = conn->get();
    return transaction(db, [&]() -> Status {
        if (auto done = exec(db,
                             "DELETE FROM refresh_tokens WHERE expires_at < $1 OR used_at < $1 OR session_id IN "
                             "(SELECT id FROM sessions WHERE revoked_at IS NOT NULL)",
                             {before});
            !done)
            return done;
        return exec(db,
                    "DELETE FROM sessions WHERE (revoked_at < $1) OR (created_at < $1 AND NOT EXISTS "
                    "(SELECT 1 FROM refresh_tokens r WHERE r.session_id = sessions.id))",
                    {before});
    });
}

}  // namespace quorbit::server
