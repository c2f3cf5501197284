#pragma once
// Random values and the encodings the server hands out, from libsodium.
#include <string>
#include <string_view>

namespace quorbit::server {

// Must run once before any other call (libsodium's initialisation); false when it failed.
bool initCrypto();

std::string randomBytes(size_t count);
std::string randomUuid();          // version 4, lower-case
std::string randomPairingCode();   // six characters of 0-9 A-F

std::string base64Url(std::string_view bytes);  // no padding
std::string base64(std::string_view bytes);     // standard alphabet, padded
// Decodes base64Url; nothing on any other character or on trailing bits.
bool fromBase64Url(std::string_view text, std::string& bytes);

std::string sha256Hex(std::string_view bytes);

// Equal texts compared in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace quorbit::server
