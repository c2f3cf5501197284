#pragma once
// CPace (draft-irtf-cfrg-cpace-21), the CPACE-RISTR255-SHA512 suite, in the initiator-responder
// setting: the functions both sides compute, over libsodium. Byte strings travel as std::string.
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::cpace {

inline constexpr size_t kPointSize = 32;
inline constexpr size_t kScalarSize = 32;

// libsodium's one-time set-up, before the first random draw; any thread.
void sodiumReady();
// prepend_len: the length as LEB128, then the bytes.
std::string prependLen(std::string_view bytes);
// generator_string(G.DSI, PRS, CI, sid, 128): the password fills the first SHA-512 block.
std::string generatorString(std::string_view prs, std::string_view ci, std::string_view sid);
// The encoded generator: element derivation of SHA-512(generator_string).
std::string generator(std::string_view prs, std::string_view ci, std::string_view sid);
// A fresh secret scalar.
std::string randomScalar();
// scalar_mult_vfy: scalar * point, nothing when the point does not decode or the product is the
// identity (the protocol aborts then). Also makes the shares from the generator.
std::optional<std::string> scalarMult(std::string_view scalar, std::string_view point);
// transcript_ir(Ya, ADa, Yb, ADb)
std::string transcript(std::string_view ya, std::string_view adA, std::string_view yb, std::string_view adB);
// ISK = SHA-512(lv_cat(G.DSI || "_ISK", sid, K) || transcript), 64 bytes.
std::string intermediateKey(std::string_view sid, std::string_view k, std::string_view transcript);

}  // namespace quorbit::cpace
