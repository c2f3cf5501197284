#include "lan/page_pairing.hpp"

#include <sodium.h>

#include "lan/cpace.hpp"

namespace quorbit {

namespace {

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string hmacSha512(std::string_view key, std::string_view data) {
    crypto_auth_hmacsha512_state state;
    crypto_auth_hmacsha512_init(&state, bytes(key), key.size());
    crypto_auth_hmacsha512_update(&state, bytes(data), data.size());
    std::string mac(crypto_auth_hmacsha512_BYTES, '\0');
    crypto_auth_hmacsha512_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    sodium_memzero(&state, sizeof state);
    return mac;
}

}  // namespace

std::string page_pairing::confirmation(std::string_view sid, std::string_view isk, std::string_view share,
                                       std::string_view role) {
    std::string macInput = "CPaceMac" + std::string(sid) + std::string(isk);
    std::string macKey(crypto_hash_sha512_BYTES, '\0');
    crypto_hash_sha512(reinterpret_cast<unsigned char*>(macKey.data()), bytes(macInput), macInput.size());
    return hmacSha512(macKey, cpace::prependLen(share) + cpace::prependLen(role));
}

// HKDF-SHA512 (extract with the session id as salt, one block of expand), cut to the key size.
std::string page_pairing::directionKey(std::string_view sid, std::string_view isk, std::string_view label) {
    std::string prk = hmacSha512(sid, isk);
    std::string okm = hmacSha512(prk, std::string(label) + '\x01');
    sodium_memzero(prk.data(), prk.size());
    return okm.substr(0, 32);
}

Result<PagePairing> PagePairing::respond(std::string_view code, std::string_view sid, std::string_view pageShare) {
    using namespace page_pairing;
    if (sid.size() != kSessionIdSize) return fail("session id of {} bytes, not {}", sid.size(), kSessionIdSize);
    std::string generator = cpace::generator(code, kChannel, sid);
    std::string scalar = cpace::randomScalar();
    auto share = cpace::scalarMult(scalar, generator);
    auto k = cpace::scalarMult(scalar, pageShare);
    sodium_memzero(scalar.data(), scalar.size());
    if (!share) return fail("no share from the generator");
    if (!k) return fail("the page's share is no valid point");
    PagePairing pairing;
    pairing.sid_ = sid;
    pairing.isk_ = cpace::intermediateKey(sid, *k, cpace::transcript(pageShare, kPageRole, *share, kAgentRole));
    sodium_memzero(k->data(), k->size());
    pairing.share_ = *share;
    pairing.confirmation_ = page_pairing::confirmation(sid, pairing.isk_, *share, kAgentRole);
    pairing.expected_ = page_pairing::confirmation(sid, pairing.isk_, pageShare, kPageRole);
    return pairing;
}

bool PagePairing::confirms(std::string_view pageConfirmation) const {
    return pageConfirmation.size() == expected_.size() &&
           sodium_memcmp(pageConfirmation.data(), expected_.data(), expected_.size()) == 0;
}

SealKeys PagePairing::keys() const {
    using namespace page_pairing;
    return {directionKey(sid_, isk_, kPageToAgent), directionKey(sid_, isk_, kAgentToPage)};
}

}  // namespace quorbit
