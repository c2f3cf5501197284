#pragma once
// Argon2id through libsodium's crypto_pwhash_str: the hash string carries its own salt and
// parameters, so raising the parameters later still verifies old hashes (and rehashes them).
//
// Default parameters: 2 passes over 19 MiB, one lane. That is the smaller of the two memory-hard
// settings commonly recommended for Argon2id: a guess costs an attacker 19 MiB of memory for some
// tens of milliseconds, while a small server can still run a few sign-ins at once without swapping.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit::server {

class PasswordHasher {
public:
    PasswordHasher(unsigned ops, unsigned memKib) : ops_(ops), memBytes_(size_t(memKib) * 1024) {}

    Result<std::string> hash(std::string_view password) const;
    bool verify(std::string_view hash, std::string_view password) const;
    bool needsRehash(std::string_view hash) const;

private:
    unsigned ops_;
    size_t memBytes_;
};

}  // namespace quorbit::server
