#include "password_hasher.hpp"

#include <sodium.h>

namespace quorbit::server {

Result<std::string> PasswordHasher::hash(std::string_view password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops_, memBytes_, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return fail("out of memory while hashing");
    return std::string(out);
}

bool PasswordHasher::verify(std::string_view hash, std::string_view password) const {
    std::string stored(hash);  // libsodium wants it terminated
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::needsRehash(std::string_view hash) const {
    std::string stored(hash);
    return crypto_pwhash_str_needs_rehash(stored.c_str(), ops_, memBytes_) != 0;
}

}  // namespace quorbit::server
