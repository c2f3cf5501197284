#pragma once
// The browser page's pairing: CPace with the pairing code, the agent as responder, then key
// confirmation both ways and a key per direction for the sealed frames.
//   page:  {"type":"pake","sid":b64(16 random bytes),"share":b64(Ya)}
//   agent: {"type":"pake","share":b64(Yb),"confirm":b64(Tb)}
//   page:  {"type":"pake_confirm","confirm":b64(Ta)}
//   agent: the sealed {"success":true,"type":"auth_result"}, or the plain refusal
// ADa and ADb name the roles; mac_key = SHA-512("CPaceMac" || sid || ISK), T = HMAC-SHA512(mac_key,
// lv_cat(Y, AD)); each direction's key is HKDF-SHA512(salt sid, ISK, its label), 32 bytes.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

namespace page_pairing {
inline constexpr std::string_view kChannel = "quorbit lan";
inline constexpr std::string_view kPageRole = "page";
inline constexpr std::string_view kAgentRole = "agent";
inline constexpr std::string_view kPageToAgent = "quorbit page to agent";
inline constexpr std::string_view kAgentToPage = "quorbit agent to page";
inline constexpr size_t kSessionIdSize = 16;

// T for one side's share and role.
std::string confirmation(std::string_view sid, std::string_view isk, std::string_view share, std::string_view role);
// One direction's key.
std::string directionKey(std::string_view sid, std::string_view isk, std::string_view label);
}  // namespace page_pairing

struct SealKeys {
    std::string fromPage;
    std::string toPage;
};

class PagePairing {
public:
    // Answers the page's first message (its `sid` and `share`, already decoded). Fails on a bad
    // session id or share, which counts as a failed pairing.
    static Result<PagePairing> respond(std::string_view code, std::string_view sid, std::string_view pageShare);

    // The reply's fields, decoded.
    const std::string& share() const { return share_; }
    const std::string& confirmation() const { return confirmation_; }
    // True when the page's confirmation proves the same code and view; compared in constant time.
    bool confirms(std::string_view pageConfirmation) const;
    SealKeys keys() const;

private:
    std::string sid_;
    std::string isk_;
    std::string share_;
    std::string confirmation_;
    std::string expected_;
};

}  // namespace quorbit
