#include "ice_servers.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "secrets.hpp"

namespace quorbit::server {

namespace json = boost::json;

TurnCredential mintTurnCredential(const std::string& secret, const std::string& user, std::int64_t expiresAt) {
    TurnCredential credential;
    credential.username = fmt::format("{}:{}", expiresAt, user);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(credential.username.data()),
         credential.username.size(), mac, &length);
    credential.password = base64(std::string_view(reinterpret_cast<const char*>(mac), length));
    return credential;
}

json::array IceServers::forSession(const std::string& user, std::int64_t now) const {
    json::array servers;
    if (!stun_.empty()) servers.push_back(json::object{{"urls", json::value_from(stun_)}});
    if (!turn_.empty()) {
        auto credential = mintTurnCredential(secret_, user, now + ttl_.count());
        servers.push_back(json::object{{"urls", json::value_from(turn_)},
                                       {"username", credential.username},
                                       {"credential", credential.password}});
    }
    return servers;
}

}  // namespace quorbit::server
