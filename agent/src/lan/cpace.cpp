#include "lan/cpace.hpp"

#include <sodium.h>

namespace quorbit::cpace {

namespace {

constexpr std::string_view kDsi = "CPaceRistretto255";
constexpr size_t kHashBlock = 128;  // SHA-512's input block

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string sha512(std::string_view data) {
    std::string digest(crypto_hash_sha512_BYTES, '\0');
    crypto_hash_sha512(reinterpret_cast<unsigned char*>(digest.data()), bytes(data), data.size());
    return digest;
}

std::string lvCat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) out += prependLen(part);
    return out;
}

}  // namespace

void sodiumReady() {
    static const bool ready = sodium_init() >= 0;  // thread-safe, and cheap once done
    (void)ready;
}

std::string prependLen(std::string_view data) {
    std::string out;
    size_t length = data.size();
    do {
        unsigned char byte = length & 0x7f;
        length >>= 7;
        if (length != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (length != 0);
    out.append(data);
    return out;
}

std::string generatorString(std::string_view prs, std::string_view ci, std::string_view sid) {
    size_t used = prependLen(prs).size() + prependLen(kDsi).size() + 1;
    std::string zeros(used < kHashBlock ? kHashBlock - used : 0, '\0');
    return lvCat({kDsi, prs, zeros, ci, sid});
}

std::string generator(std::string_view prs, std::string_view ci, std::string_view sid) {
    std::string hash = sha512(generatorString(prs, ci, sid));
    std::string point(kPointSize, '\0');
    crypto_core_ristretto255_from_hash(reinterpret_cast<unsigned char*>(point.data()), bytes(hash));
    return point;
}

std::string randomScalar() {
    sodiumReady();
    std::string scalar(kScalarSize, '\0');
    crypto_core_ristretto255_scalar_random(reinterpret_cast<unsigned char*>(scalar.data()));
    return scalar;
}

std::optional<std::string> scalarMult(std::string_view scalar, std::string_view point) {
    if (scalar.size() != kScalarSize || point.size() != kPointSize) return std::nullopt;
    std::string product(kPointSize, '\0');
    // Refuses a point that does not decode and a product that is the identity.
    if (crypto_scalarmult_ristretto255(reinterpret_cast<unsigned char*>(product.data()), bytes(scalar),
                                       bytes(point)) != 0)
        return std::nullopt;
    return product;
}

std::string transcript(std::string_view ya, std::string_view adA, std::string_view yb, std::string_view adB) {
    return lvCat({ya, adA}) + lvCat({yb, adB});
}

std::string intermediateKey(std::string_view sid, std::string_view k, std::string_view transcript) {
    std::string dsiIsk = std::string(kDsi) + "_ISK";
    return sha512(lvCat({dsiIsk, sid, k}) + std::string(transcript));
}

}  // namespace quorbit::cpace
