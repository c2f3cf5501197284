#pragma once
// The socket layer under dialSignaling, one per platform: Beast with OpenSSL on Linux, WinHTTP
// (the system's TLS, trust store and proxy settings) on Windows. Both keep the same time limits
// and report failures in the same words.
#include <chrono>
#include <memory>
#include <optional>

#include "remote/signaling_connection.hpp"

namespace quorbit {

inline constexpr std::chrono::seconds kHandshakeTimeout{45};
inline constexpr std::chrono::seconds kReadDeadline{45};

// `proxy`: the one the environment names for this URL, if any.
Result<std::unique_ptr<SignalingConnection>> openSignalingSocket(const URLParts& url,
                                                                  const std::optional<URLParts>& proxy);

}  // namespace quorbit
