#pragma once
// The records relayed between a phone and a device: an offer or answer with its session
// description, or an ICE candidate. Each is checked against its bounds and written anew with only
// the keys the other side reads, so nothing else passes through the server.
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit::server {

inline constexpr size_t kMaxSignalingMessage = 64 * 1024;

// `allowed`: the types this side may send ("offer", "answer", "ice_candidate").
Result<std::string> relayableSignal(std::string_view text, std::span<const std::string_view> allowed);

inline constexpr std::string_view kFromPhone[] = {"offer", "ice_candidate"};
inline constexpr std::string_view kFromDevice[] = {"answer", "ice_candidate"};

}  // namespace quorbit::server
