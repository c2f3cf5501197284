#include "run_server.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access_tokens.hpp"
#include "accounts.hpp"
#include "core/log.hpp"
#include "listener.hpp"
#include "password_hasher.hpp"
#include "secrets.hpp"
#include "self_signed_cert.hpp"
#include "services.hpp"
#include "sqlite_store.hpp"

namespace quorbit::server {

namespace net = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxQueuedWork = 256;
constexpr auto kPurgeEvery = std::chrono::hours(1);

Status makePrivateDir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create {}: {}", dir, ec.message());
    ::chmod(dir.c_str(), 0700);
    return ok;
}

// Every hour, drops refresh tokens and sessions that ended a day ago or more.
void schedulePurge(net::steady_timer& timer, WorkPool& work, Store& store) {
    timer.expires_after(kPurgeEvery);
    timer.async_wait([&timer, &work, &store](boost::system::error_code ec) {
        if (ec) return;
        work.submit([&store] {
            if (auto purged = store.purge(unixNow() - 24 * 3600); !purged) logf("[STORE] purge: {}", purged.error().message);
        });
        schedulePurge(timer, work, store);
    });
}

}  // namespace

int runServer(const Config& config) {
    if (auto valid = validate(config); !valid) {
        logf("quorbit-server: {}", valid.error().message);
        return 2;
    }
    auto proxies = TrustedProxies::parse(config.trustedProxies);
    if (!proxies) {
        logf("quorbit-server: {}", proxies.error().message);
        return 2;
    }
    if (auto made = makePrivateDir(config.dataDir); !made) {
        logf("quorbit-server: {}", made.error().message);
        return 1;
    }
    auto store = SqliteStore::open(config.dataDir + "/server.db");
    auto tokens = AccessTokens::open(config.dataDir);
    std::unique_ptr<net::ssl::context> tls;
    if (!config.plainHttp) {
        auto made = serverTls(config.tlsCert, config.tlsKey);
        if (!made) {
            logf("quorbit-server: {}", made.error().message);
            return 1;
        }
        tls = std::move(*made);
    }
    if (!store || !tokens) {
        logf("quorbit-server: {}", (!store ? store.error() : tokens.error()).message);
        return 1;
    }

    PasswordHasher hasher(config.argon2Ops, config.argon2MemKib);
    Accounts accounts(**store, *tokens, hasher, {config.accessTokenTtl, config.refreshTokenTtl});
    SignalingHub hub(config.codeRotationFailures);
    WorkPool work(config.workThreads, kMaxQueuedWork);
    IceServers iceServers(config.stunServers, config.turnServers, config.turnSecret, config.turnCredentialTtl);
    Services services{config, **store, accounts, hub, work, iceServers, *proxies};
    ConnectionSlots slots(config.maxConnections);

    unsigned threads = config.ioThreads ? config.ioThreads : std::max(1u, std::thread::hardware_concurrency());
    net::io_context io{int(threads)};
    auto listener = Listener::open(io, config.listen, tls.get(), services, slots);
    if (!listener) {
        logf("quorbit-server: {}", listener.error().message);
        return 1;
    }
    (*listener)->start();
    auto endpoint = parseEndpoint(config.listen);
    logf("[STARTUP] quorbit-server listening on {}://{}:{} (database {}/server.db)", tls ? "https" : "http",
         endpoint->address().is_v6() ? "[" + endpoint->address().to_string() + "]" : endpoint->address().to_string(),
         (*listener)->port(), config.dataDir);

    net::steady_timer purge(io);
    work.submit([&store] { (void)(*store)->purge(unixNow() - 24 * 3600); });
    schedulePurge(purge, work, **store);

    net::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](boost::system::error_code, int) {
        logf("[STARTUP] stopping");
        (*listener)->stop();
        purge.cancel();
        io.stop();
    });
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& thread : pool) thread.join();
    work.stop();
    return 0;
}

int initServer(const std::string& dir, Config config) {
    auto absolute = fs::absolute(dir).lexically_normal().string();
    if (!absolute.empty() && absolute.back() == '/') absolute.pop_back();
    auto configPath = absolute + "/server.conf";
    if (fs::exists(configPath)) {
        logf("quorbit-server: {} exists already; nothing was changed", configPath);
        return 1;
    }
    if (auto made = makePrivateDir(absolute); !made) {
        logf("quorbit-server: {}", made.error().message);
        return 1;
    }
    config.dataDir = absolute;
    config.tlsCert = absolute + "/cert.pem";
    config.tlsKey = absolute + "/key.pem";
    config.plainHttp = false;
    auto names = localNames();
    if (auto written = writeSelfSignedCert(config.tlsCert, config.tlsKey, names); !written) {
        logf("quorbit-server: {}", written.error().message);
        return 1;
    }
    auto store = SqliteStore::open(absolute + "/server.db");
    auto tokens = AccessTokens::open(absolute);
    if (!store || !tokens) {
        logf("quorbit-server: {}", (!store ? store.error() : tokens.error()).message);
        return 1;
    }
    int fd = ::open(configPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    auto text = "# quorbit-server settings, written by quorbit-server --init\n\n" + configFileText(config);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
        logf("quorbit-server: cannot write {}", configPath);
        return 1;
    }
    auto endpoint = parseEndpoint(config.listen);
    auto port = endpoint ? endpoint->port() : 8443;
    // The address a phone on this network can reach: the first IPv4 one past loopback.
    std::string host = "localhost";
    for (size_t i = 3; i < names.size(); ++i) {
        if (names[i].find_first_not_of("0123456789.") == std::string::npos) {
            host = names[i];
            break;
        }
    }
    printOut(fmt::format("Wrote {}, the database and a self-signed certificate for {}.\n\n"
                         "Start the server:\n  quorbit-server --config {}\n\n"
                         "Then open https://{}:{}/app/ (the browser will ask you to accept the certificate).\n"
                         "Point the companion and the agent at https://{}:{}; they trust the certificate through\n"
                         "the system's store or SSL_CERT_FILE={}.\n",
                         configPath, fmt::join(names, ", "), configPath, host, port, host, port, config.tlsCert));
    return 0;
}

}  // namespace quorbit::server
