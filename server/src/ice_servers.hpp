#pragma once
// The ICE servers a phone is given: the configured STUN servers, and the TURN servers with a
// credential minted for this session by the scheme TURN servers check with a shared secret
// (coturn's use-auth-secret): user name "<expiry>:<user>", password
// base64(HMAC-SHA1(secret, user name)).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/array.hpp>

namespace quorbit::server {

struct TurnCredential {
    std::string username, password;
};

TurnCredential mintTurnCredential(const std::string& secret, const std::string& user, std::int64_t expiresAt);

class IceServers {
public:
    IceServers(std::vector<std::string> stun, std::vector<std::string> turn, std::string secret,
               std::chrono::seconds ttl)
        : stun_(std::move(stun)), turn_(std::move(turn)), secret_(std::move(secret)), ttl_(ttl) {}

    // [{"urls": [...]}, {"urls": [...], "username": ..., "credential": ...}], the browser's form.
    boost::json::array forSession(const std::string& user, std::int64_t now) const;

private:
    std::vector<std::string> stun_, turn_;
    std::string secret_;
    std::chrono::seconds ttl_;
};

}  // namespace quorbit::server
