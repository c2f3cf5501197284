#include "access_tokens.hpp"

#include <filesystem>
#include <fstream>

#include <boost/json.hpp>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "secrets.hpp"

namespace quorbit::server {

namespace json = boost::json;

namespace {
constexpr std::string_view kPrefix = "q1.";
constexpr size_t kMaxTokenLength = 1024;
}  // namespace

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<AccessTokens> AccessTokens::open(const std::string& dataDir) {
    auto path = dataDir + "/token.key";
    if (!std::filesystem::exists(path)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return fail("cannot create {}", path);
        auto key = randomBytes(crypto_auth_hmacsha256_KEYBYTES);
        bool written = ::write(fd, key.data(), key.size()) == ssize_t(key.size());
        ::close(fd);
        if (!written) return fail("cannot write {}", path);
    }
    std::ifstream file(path, std::ios::binary);
    std::string key(crypto_auth_hmacsha256_KEYBYTES, '\0');
    if (!file.read(key.data(), std::streamsize(key.size()))) return fail("cannot read {}", path);
    return AccessTokens(std::move(key));
}

std::string AccessTokens::mac(std::string_view payload) const {
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    crypto_auth_hmacsha256_final(&state, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string AccessTokens::issue(const TokenClaims& claims) const {
    auto payload = std::string(kPrefix) +
                   base64Url(json::serialize(json::object{
                       {"sub", claims.accountId}, {"sid", claims.sessionId}, {"exp", claims.expiresAt}}));
    return payload + "." + base64Url(mac(payload));
}

Result<TokenClaims> AccessTokens::check(std::string_view token, std::int64_t now) const {
    if (token.size() > kMaxTokenLength || !token.starts_with(kPrefix)) return fail("not a token of this server");
    auto dot = token.rfind('.');
    if (dot < kPrefix.size()) return fail("not a token of this server");
    std::string signature, payload;
    if (!fromBase64Url(token.substr(dot + 1), signature) || !sameSecret(signature, mac(token.substr(0, dot))))
        return fail("bad signature");
    if (!fromBase64Url(token.substr(kPrefix.size(), dot - kPrefix.size()), payload)) return fail("bad payload");
    boost::system::error_code ec;
    auto value = json::parse(payload, ec);
    const auto* object = ec ? nullptr : value.if_object();
    if (!object) return fail("bad payload");
    const auto* sub = object->if_contains("sub");
    const auto* sid = object->if_contains("sid");
    const auto* exp = object->if_contains("exp");
    if (!sub || !sub->is_string() || !sid || !sid->is_string() || !exp || !exp->is_int64()) return fail("bad payload");
    TokenClaims claims{std::string(sub->get_string()), std::string(sid->get_string()), exp->get_int64()};
    if (claims.expiresAt <= now) return fail("token expired");
    return claims;
}

}  // namespace quorbit::server
