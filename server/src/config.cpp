#include "config.hpp"

#include <charconv>
#include <optional>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace quorbit::server {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

Result<unsigned> number(std::string_view text, unsigned low, unsigned high) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return fail("expected a whole number from {} to {}", low, high);
    return value;
}

Result<bool> boolean(std::string_view text) {
    if (text == "true" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "no" || text == "off") return false;
    return fail("expected true or false");
}

std::vector<std::string> list(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = trim(text.substr(0, comma));
        if (!item.empty()) items.emplace_back(item);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return items;
}

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

struct Key {
    std::string_view name;
    std::string_view help;
    std::function<Status(Config&, std::string_view)> set;
    std::function<std::string(const Config&)> get;
};

template <class Member>
Key text(std::string_view name, std::string_view help, Member member) {
    return {name, help, [member](Config& c, std::string_view v) { c.*member = std::string(v); return ok; },
            [member](const Config& c) { return c.*member; }};
}

template <class Member>
Key count(std::string_view name, std::string_view help, Member member, unsigned low, unsigned high) {
    return {name, help,
            [member, low, high](Config& c, std::string_view v) -> Status {
                auto n = number(v, low, high);
                if (!n) return std::unexpected(n.error());
                c.*member = *n;
                return ok;
            },
            [member](const Config& c) { return std::to_string(c.*member); }};
}

template <class Member>
Key seconds(std::string_view name, std::string_view help, Member member) {
    return {name, help,
            [member](Config& c, std::string_view v) -> Status {
                auto n = number(v, 1, 365 * 24 * 3600);
                if (!n) return std::unexpected(n.error());
                c.*member = std::chrono::seconds(*n);
                return ok;
            },
            [member](const Config& c) { return std::to_string((c.*member).count()); }};
}

template <class Member>
Key strings(std::string_view name, std::string_view help, Member member) {
    return {name, help, [member](Config& c, std::string_view v) { c.*member = list(v); return ok; },
            [member](const Config& c) { return joined(c.*member); }};
}

const std::vector<Key>& keys() {
    static const std::vector<Key> table{
        text("listen", "address:port to listen on ([::]:8443 is every address)", &Config::listen),
        text("tls_cert", "certificate chain (PEM) for HTTPS", &Config::tlsCert),
        text("tls_key", "private key (PEM) of that certificate", &Config::tlsKey),
        {"plain_http", "true: serve plain HTTP for a reverse proxy that does TLS",
         [](Config& c, std::string_view v) -> Status {
             auto b = boolean(v);
             if (!b) return std::unexpected(b.error());
             c.plainHttp = *b;
             return ok;
         },
         [](const Config& c) { return std::string(c.plainHttp ? "true" : "false"); }},
        strings("trusted_proxies", "proxies (addresses or networks, comma-separated) whose X-Forwarded-For is believed",
                &Config::trustedProxies),
        text("data_dir", "folder of the database and the token key", &Config::dataDir),
        text("publishable_key", "when set, account requests must carry it in the apikey header", &Config::publishableKey),
        seconds("access_token_ttl", "seconds an access token is valid", &Config::accessTokenTtl),
        seconds("refresh_token_ttl", "seconds a refresh token is valid", &Config::refreshTokenTtl),
        count("argon2_ops", "Argon2id passes over memory", &Config::argon2Ops, 1, 10),
        count("argon2_mem_kib", "Argon2id memory in KiB", &Config::argon2MemKib, 8192, 1048576),
        strings("stun_servers", "STUN URLs handed to phones (comma-separated)", &Config::stunServers),
        strings("turn_servers", "TURN URLs handed to phones with minted credentials (comma-separated)",
                &Config::turnServers),
        text("turn_secret", "shared secret of the TURN server (coturn's static-auth-secret)", &Config::turnSecret),
        seconds("turn_credential_ttl", "seconds a minted TURN credential is valid", &Config::turnCredentialTtl),
        count("code_rotation_failures", "failed code attempts after which an issued pairing code is replaced",
              &Config::codeRotationFailures, 1, 1000000),
        count("max_connections", "connections held at once", &Config::maxConnections, 16, 1000000),
        count("io_threads", "network threads (0: one per processor)", &Config::ioThreads, 0, 256),
        count("work_threads", "threads for password hashing and the database", &Config::workThreads, 1, 64),
    };
    return table;
}

const Key* findKey(std::string_view name) {
    for (const auto& key : keys())
        if (key.name == name) return &key;
    return nullptr;
}

Status apply(Config& config, std::set<std::string>& seen, std::string_view name, std::string_view value) {
    const Key* key = findKey(name);
    if (!key) return fail("unknown setting {}", name);
    if (!seen.insert(std::string(name)).second) return fail("{} given twice", name);
    if (auto set = key->set(config, value); !set) return fail("{}: {}", name, set.error().message);
    return ok;
}

Result<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot read {}", path);
    std::ostringstream text;
    text << file.rdbuf();
    if (text.str().size() > 1024 * 1024) return fail("{} is larger than 1 MiB", path);
    return text.str();
}

}  // namespace

Result<Config> parseConfigText(std::string_view text, Config config) {
    std::set<std::string> seen;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        auto end = text.find('\n');
        auto line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos) return fail("line {}: expected key = value", lineNumber);
        if (auto set = apply(config, seen, trim(line.substr(0, equals)), trim(line.substr(equals + 1))); !set)
            return fail("line {}: {}", lineNumber, set.error().message);
    }
    return config;
}

Result<Invocation> parseInvocation(int argc, char** argv) {
    Invocation invocation;
    std::string configPath;
    std::vector<std::pair<std::string, std::string>> flags;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return Invocation{.action = Invocation::Action::Help};
        if (arg == "--version") return Invocation{.action = Invocation::Action::Version};
        if (!arg.starts_with("--")) return fail("unexpected argument {}", arg);
        std::string name(arg.substr(2));
        std::optional<std::string> value;
        if (auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        bool known = name == "config" || name == "init" || findKey(name);
        if (!known) return fail("unknown option --{}", name);
        if (!value) {
            if (i + 1 >= argc) return fail("--{} needs a value", name);
            value = argv[++i];
        }
        if (name == "config") configPath = *value;
        else if (name == "init") {
            invocation.action = Invocation::Action::Init;
            invocation.initDir = *value;
        } else flags.emplace_back(name, *value);
    }
    if (!configPath.empty()) {
        auto text = readFile(configPath);
        if (!text) return std::unexpected(text.error());
        auto parsed = parseConfigText(*text, invocation.config);
        if (!parsed) return fail("{}: {}", configPath, parsed.error().message);
        invocation.config = *parsed;
    }
    std::set<std::string> seen;
    for (const auto& [name, value] : flags)
        if (auto set = apply(invocation.config, seen, name, value); !set) return fail("--{}", set.error().message);
    return invocation;
}

Status validate(const Config& config) {
    if (!config.plainHttp && (config.tlsCert.empty() || config.tlsKey.empty()))
        return fail("tls_cert and tls_key are needed, or plain_http = true behind a reverse proxy");
    if (!config.turnServers.empty() && config.turnSecret.empty()) return fail("turn_servers needs turn_secret");
    if (config.dataDir.empty()) return fail("data_dir is empty");
    return ok;
}

std::string helpText() {
    std::string text =
        "Usage: quorbit-server --config FILE [--KEY VALUE]...\n"
        "       quorbit-server --init DIR\n"
        "\n"
        "The accounts, devices list and signaling service of Quorbit, with the browser remote at /app/.\n"
        "\n"
        "  --config FILE   read settings from FILE (lines of key = value, # comments)\n"
        "  --init DIR      write DIR/server.conf, the database and a self-signed certificate\n"
        "                  (DIR/cert.pem, DIR/key.pem), print the URL and the command that starts it\n"
        "  --help          this text\n"
        "  --version       the version\n"
        "\n"
        "Every setting of the file is also a flag (--KEY VALUE or --KEY=VALUE); flags win:\n";
    const Config defaults;
    for (const auto& key : keys()) {
        auto value = key.get(defaults);
        text += fmt::format("  --{:<24}{} ({})\n", key.name, key.help, value.empty() ? "none" : "default " + value);
    }
    return text;
}

std::string configFileText(const Config& config) {
    std::string text;
    for (const auto& key : keys()) text += fmt::format("# {}\n{} = {}\n", key.help, key.name, key.get(config));
    return text;
}

}  // namespace quorbit::server
